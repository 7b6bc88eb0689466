# fish completion for babytalk: the program's keys and the truth values its flags take
# after '='. The one positional word is free text and babytalk reads no files, so no
# file names are offered (--no-files). The keys are those that --help lists.

complete --command babytalk --no-files
complete --command babytalk --long-option nfw --arguments 'true false' \
    --description "Don't replace full words"
complete --command babytalk --long-option nre --arguments 'true false' \
    --description "Don't add random ending"
# No values for -p: fish would glue them to it, and -ptrue is the keys p, t, r, u and e.
complete --command babytalk --short-option p --description 'Read from stdin'
complete --command babytalk --short-option '?' --long-option help --description 'print help'
