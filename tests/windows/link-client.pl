#!/usr/bin/perl
# A client for the end-to-end checks, from the Linux side of a Wine run:
#   link-client.pl request '<json>'      sends one frame to the daemon on 127.0.0.1:7679 and
#                                        prints the reply's body (nothing when none came)
#   link-client.pl control <port file> <event> [values...]
#                                        sends one request line to the stand-in server's control
#                                        channel (its "<port> <pid>" file) and prints the answer
# Exit code: 0 when an answer came, 1 otherwise.
use strict;
use warnings;
use IO::Socket::INET;

sub connectTo {
    my ($port) = @_;
    return IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $port, Proto => 'tcp',
                                 Timeout => 5);
}

sub readExactly {
    my ($socket, $count) = @_;
    my $data = '';
    while (length($data) < $count) {
        my $read = $socket->read($data, $count - length($data), length($data));
        return undef unless $read;
    }
    return $data;
}

my $mode = shift @ARGV // '';
if ($mode eq 'request') {
    my $socket = connectTo(7679) or exit 1;
    my $body = $ARGV[0];
    print $socket pack('V', length($body)) . $body;
    my $prefix = readExactly($socket, 4) // exit 1;
    my $reply = readExactly($socket, unpack('V', $prefix)) // exit 1;
    print "$reply\n";
    exit 0;
}
if ($mode eq 'control') {
    my ($portFile, @fields) = @ARGV;
    open(my $in, '<', $portFile) or exit 1;
    my ($port) = split(' ', scalar(<$in>) // '');
    close($in);
    my $socket = connectTo($port) or exit 1;
    for (@fields) {
        s/\\/\\\\/g;
        s/\t/\\t/g;
        s/\n/\\n/g;
        s/\r/\\r/g;
    }
    print $socket join("\t", @fields) . "\n";
    my $answer = <$socket>;
    exit 1 unless defined $answer;
    print $answer;
    exit 0;
}
die "usage: link-client.pl request <json> | control <port file> <event> [values...]\n";
