#!/usr/bin/perl
# babytalk's rules in Perl, one line of standard input at a time, with a flush
# after every line: the word rows, then the letter rows, each over the whole
# line in this order, then a random ending before every '.', '!' and '?' and
# one at the end unless the line ends in one of them.
#
#   perl rules.pl [--nre] [--ending=TEXT]
#   --nre          no endings (compare with babytalk -p --nre)
#   --ending=TEXT  always use TEXT as the ending (compare with rules.sed)
use strict;
use warnings;

my $with_endings = 1;
my $fixed_ending;
for my $arg (@ARGV) {
    if ($arg eq '--nre') { $with_endings = 0 }
    elsif ($arg =~ /\A--ending=(.*)\z/s) { $fixed_ending = $1 }
    else { die "usage: perl rules.pl [--nre] [--ending=TEXT]\n" }
}

# BEGIN endings (written from src/rewrite/rules.cpp by babytalk_tables; edit the tables there)
my @endings = ("uwu", "iwi", "IwI", "UwU", "uwu", "IwI", ">w<", "Iwi", "X3", ":3", ">:3");
# END endings
sub ending { $fixed_ending // $endings[rand @endings] }

binmode STDIN;
binmode STDOUT;
$| = 1;
while (<STDIN>) {
    chomp;
    # BEGIN rows (written from src/rewrite/rules.cpp by babytalk_tables; edit the tables there)
    s/hello/h-hello there/g;
    s/goodbye/bai/g;
    s/bye/bai/g;
    s/please/p-pwease/g;
    s/thanks/t-thank u/g;
    s/thank you/t-thank u/g;
    s/you/u/g;
    s/your/ur/g;
    s/you're/ur/g;
    s/you are/ur/g;
    s/are/r/g;
    s/the/da/g;
    s/this/dis/g;
    s/that/dat/g;
    s/there/dere/g;
    s/they/dey/g;
    s/their/dere/g;
    s/them/dem/g;
    s/those/dose/g;
    s/these/deez/g;
    tr/lr/ww/;
    tr/LR/WW/;
    s/n([aeiou])/ny$1/g;
    s/N([aeiou])/Ny$1/g;
    s/N([AEIOU])/Ny$1/g;
    s/ove/uv/g;
    # END rows
    if ($with_endings) {
        s/([.!?])/' ' . ending() . $1/ge;
        $_ .= ' ' . ending() unless /[.!?]\z/;
    }
    print "$_\n";
}
