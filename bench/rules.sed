# babytalk's rules for `sed -u -E -f rules.sed`: the word rows, then the letter
# rows, each over the whole line in this order, then an ending before every
# '.', '!' and '?' and one at the end unless the line ends in one of them.
# sed has no random numbers, so every ending is " uwu".
# BEGIN rows (written from src/rewrite/rules.cpp by babytalk_tables; edit the tables there)
s/hello/h-hello there/g
s/goodbye/bai/g
s/bye/bai/g
s/please/p-pwease/g
s/thanks/t-thank u/g
s/thank you/t-thank u/g
s/you/u/g
s/your/ur/g
s/you're/ur/g
s/you are/ur/g
s/are/r/g
s/the/da/g
s/this/dis/g
s/that/dat/g
s/there/dere/g
s/they/dey/g
s/their/dere/g
s/them/dem/g
s/those/dose/g
s/these/deez/g
s/[lr]/w/g
s/[LR]/W/g
s/n([aeiou])/ny\1/g
s/N([aeiou])/Ny\1/g
s/N([AEIOU])/Ny\1/g
s/ove/uv/g
# END rows
s/[.!?]/ uwu&/g
/[.!?]$/!s/$/ uwu/
