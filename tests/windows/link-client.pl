#!/usr/bin/perl
# A client for the end-to-end checks, from the Linux side of a Wine run:
#   link-client.pl request '<json>'      sends one frame to the daemon on 127.0.0.1:7679 and
#                                        prints the reply's body (nothing when none came)
#   link-client.pl control <port file> <event> [values...]
#                                        sends one request line to the stand-in server's control
#                                        channel (its "<port> <pid>" file) and prints the answer
#   link-client.pl idle <count> [opening]
#                                        holds <count> connections to the daemon open, each of
#                                        which sends the bytes [opening] (in hex) and no more;
#                                        opens each again when the daemon closes it; runs until it
#                                        is killed
#   link-client.pl reset <count>
#                                        opens <count> connections to the daemon, one after the
#                                        other, and resets each (a close with a zero linger time):
#                                        in turn before sending, after half a status request, after
#                                        a whole one
# Exit code: 0 when an answer came (or every reset connection was opened), 1 otherwise.
use strict;
use warnings;
use IO::Socket::INET;
use Socket qw(SOL_SOCKET SO_LINGER);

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
if ($mode eq 'idle') {
    my ($count, $hex) = @ARGV;
    my $opening = pack('H*', $hex // '');
    my $open = sub {
        for (;;) {
            my $socket = connectTo(7679);
            if ($socket) {
                print $socket $opening;
                $socket->flush();
                return $socket;
            }
            select(undef, undef, undef, 0.01);
        }
    };
    my @peers = map { $open->() } 1 .. $count;
    for (;;) {
        my $readable = '';
        vec($readable, fileno($_), 1) = 1 for @peers;
        next unless select($readable, undef, undef, 0.5) > 0;
        # The daemon sends nothing on a connection without a whole request: readable is closed.
        for my $i (0 .. $#peers) {
            next unless vec($readable, fileno($peers[$i]), 1);
            close($peers[$i]);
            $peers[$i] = $open->();
        }
    }
}
if ($mode eq 'reset') {
    my ($count) = @ARGV;
    my $body = '{"type":328}';
    my $whole = pack('V', length($body)) . $body;
    for my $i (0 .. $count - 1) {
        my $sent = ('', substr($whole, 0, int(length($whole) / 2)), $whole)[$i % 3];
        my $socket = connectTo(7679) or exit 1;
        print $socket $sent;
        $socket->flush();
        select(undef, undef, undef, 0.02);
        setsockopt($socket, SOL_SOCKET, SO_LINGER, pack('ii', 1, 0));
        close($socket);
        # Spread over the runs that they are among.
        select(undef, undef, undef, 0.15);
    }
    exit 0;
}
die "usage: link-client.pl request <json> | control <port file> <event> [values...] | idle <count> [hex] | reset <count>\n";
