#!/usr/bin/perl
# A stand-in daemon on 127.0.0.1:7679: writes each request frame's body as one line to <file>
# and answers it with one reply frame; ends when killed.
#   link-listener.pl <file> [reply]
use strict;
use warnings;
use IO::Socket::INET;

my ($file, $reply) = @ARGV;
$reply //= '{"VHDevList":[],"VHErrCode":0,"type":325}';
my $server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 7679, Listen => 12,
                                   ReuseAddr => 1, Proto => 'tcp') or die "listen: $!\n";
open(my $ready, '>', "$file.ready") or die; close($ready);
$| = 1;
while (my $client = $server->accept()) {
    my $prefix = '';
    $client->read($prefix, 4 - length($prefix), length($prefix)) or last while length($prefix) < 4;
    next unless length($prefix) == 4;
    my $length = unpack('V', $prefix);
    my $body = '';
    while (length($body) < $length) {
        $client->read($body, $length - length($body), length($body)) or last;
    }
    open(my $out, '>>', $file) or die; print $out "$body\n"; close($out);
    print $client pack('V', length($reply)) . $reply;
    close($client);
}
