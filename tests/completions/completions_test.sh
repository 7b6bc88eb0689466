#!/usr/bin/env bash
# The shell completions: bash's is run by calling its function as bash would, fish's by
# fish's own completion engine, zsh's is checked by zsh's parser.
#
#   completions_test.sh bash|zsh|fish COMPLETIONS_DIR PROGRAM
#
# Exits 77 (which CTest reports as skipped) when the shell is not installed.
set -uo pipefail

shell=$1
completions=$(realpath "$2")
program=$(realpath "$3")
failures=0

fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

skip_without() {
  if ! command -v "$1" >/dev/null; then
    echo "SKIPPED: $1 is not installed"
    exit 77
  fi
}

# Runs in a folder that holds files whose names a completion that fell back to file
# names would offer, or that '-?' would match as a glob.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch -- -a -b hello here.txt

# The keys the program's help lists, one a line, sorted: "-p", "-?", "--help"...
program_keys() {
  "$program" --help | sed -n 's/^ *\(-[^ ]*\) : .*/\1/p' | tr ',' '\n' | LC_ALL=C sort
}

# The keys a shell offers (words given one a line on standard input; not through a pipe,
# whose subshell would lose the failure) must be exactly those of the help: each one
# offered, and nothing else.
offers_the_help_keys() {
  local shell=$1 offered help
  offered=$(LC_ALL=C sort -u)
  help=$(program_keys)
  [[ -n $help ]] || fail "no keys read from '$program --help'"
  [[ $offered == "$help" ]] || fail "$shell: offers the keys [$(tr '\n' ' ' <<<"$offered")]," \
    "the help lists [$(tr '\n' ' ' <<<"$help")]"
}

check_bash() {
  # shellcheck source=/dev/null
  source "$completions/babytalk.bash"

  # The completion with the words $2... (the last one being completed) must be $1.
  expect() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=(sentinel)
    _babytalk
    local got="${COMPREPLY[*]}"
    [[ $got == "$expected" ]] || fail "bash: words [$*]: offered '$got', expected '$expected'"
  }

  local keys='--nfw --nre -p -? --help'
  expect "$keys" babytalk ''
  expect "$keys" babytalk -
  expect "$keys" babytalk --nre -
  expect '--nfw --nre --help' babytalk --
  expect '--nfw --nre' babytalk --n
  expect '--help' babytalk --h
  expect '-?' babytalk '-?'
  # '=' splits a word in bash's default COMP_WORDBREAKS: "--nfw=" is "--nfw" "=".
  expect 'true false' babytalk --nfw =
  expect 'true false' babytalk --nfw = ''
  expect 'true' babytalk --nre = t
  expect 'false' babytalk -p = f
  # --p works as -p, but the help lists only -p: nothing is offered for what it hides.
  expect '' babytalk --p = ''
  expect '' babytalk --p
  # Without '=' in COMP_WORDBREAKS the word stays whole.
  expect '--nre=true --nre=false' babytalk --nre=
  expect '-p=false' babytalk -p=fa
  # The help flag and unknown keys take no value worth offering.
  expect '' babytalk --help = ''
  expect '' babytalk -x=
  expect '' babytalk -x = ''
  # The text to rewrite is free text: never a file name.
  expect '' babytalk he
  expect '' babytalk --nfw he
  expect '' babytalk --nfw = true he

  # Registered for the function alone: no fallback to file names.
  local registered
  registered=$(complete -p babytalk)
  [[ $registered == 'complete -F _babytalk babytalk' ]] || fail "bash: registered as '$registered'"

  COMP_WORDS=(babytalk '')
  COMP_CWORD=1
  _babytalk
  offers_the_help_keys bash < <(printf '%s\n' "${COMPREPLY[@]}")
}

check_zsh() {
  skip_without zsh
  zsh -n "$completions/_babytalk" || fail "zsh: syntax error in _babytalk"
  # compinit binds a completion to its command by this first line only.
  [[ $(head -n 1 "$completions/_babytalk") == '#compdef babytalk' ]] ||
    fail "zsh: _babytalk does not begin with '#compdef babytalk'"

  # zsh offers the options that the function describes to _arguments. It runs here
  # as compinit would load it, with a stand-in _arguments that prints those words (after
  # its own options -s, -S and -C), one a line.
  local described
  # shellcheck disable=SC2016  # zsh expands these
  described=$(zsh -f -c 'fpath=("$1" $fpath)
    autoload -Uz _babytalk
    _arguments() { while [[ $1 == -[sSCw] ]]; do shift; done; print -rl -- "$@" }
    _message() { : }
    _babytalk' zsh "$completions") || fail "zsh: _babytalk failed to run"
  # Each word is an optional exclusion list "(...)", then the option, then what follows it:
  # '=' or '-' or '+' for its value, '[' for its description, ':' for its argument.
  offers_the_help_keys zsh < <(sed -E -e 's/^\([^)]*\)//' -e '/^-/!d' \
    -e 's/^(-+[^-=+:[]+).*/\1/' <<<"$described")
}

check_fish() {
  skip_without fish
  # fish wants a home for its settings even when it only parses.
  local home=$scratch/home
  mkdir -p "$home"
  HOME=$home fish --no-execute "$completions/babytalk.fish" || fail "fish: syntax error"

  # What fish offers for a command line, candidates only (descriptions cut), one a line.
  offered() {
    # shellcheck disable=SC2016  # fish expands $argv
    HOME=$home fish --no-config -c 'source $argv[1]; complete --do-complete=$argv[2]' \
      "$completions/babytalk.fish" "$1" | cut -f1 | sort | tr '\n' ' '
  }
  expect() {
    local got
    got=$(offered "$2")
    [[ $got == "$1" ]] || fail "fish: '$2': offered '$got', expected '$1'"
  }
  expect '--help --nfw --nfw= --nre --nre= -? -p ' 'babytalk -'
  expect '--nfw=false --nfw=true ' 'babytalk --nfw='
  expect '' 'babytalk --p='
  # Not -ptrue: that would be the keys p, t, r, u and e.
  expect '-p? ' 'babytalk -p'
  expect '' 'babytalk he'
  expect '' 'babytalk --nfw he'
  expect '' 'babytalk --nfw '

  # "--nfw=" is the key --nfw with its value to come.
  offers_the_help_keys fish < <(offered 'babytalk -' | tr ' ' '\n' | sed -e '/^$/d' -e 's/=$//')
}

case $shell in
  bash) check_bash ;;
  zsh) check_zsh ;;
  fish) check_fish ;;
  *)
    echo "unknown shell: $shell"
    exit 2
    ;;
esac

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "$shell completion: all checks passed"
