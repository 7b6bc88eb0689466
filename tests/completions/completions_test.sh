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

# The keys the program's help lists, one a line: "-p", "-?", "--help"...
program_keys() {
  "$program" --help | sed -n 's/^ *\(-[^ ]*\) : .*/\1/p' | tr ',' '\n'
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

  local keys='--nfw --nre -p --p -? --help'
  expect "$keys" babytalk ''
  expect "$keys" babytalk -
  expect "$keys" babytalk --nre -
  expect '--nfw --nre --p --help' babytalk --
  expect '--nfw --nre' babytalk --n
  expect '--help' babytalk --h
  expect '-?' babytalk '-?'
  # '=' splits a word in bash's default COMP_WORDBREAKS: "--nfw=" is "--nfw" "=".
  expect 'true false' babytalk --nfw =
  expect 'true false' babytalk --nfw = ''
  expect 'true' babytalk --nre = t
  expect 'false' babytalk -p = f
  expect 'true false' babytalk --p = ''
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

  # Every key of the program's help is offered.
  local key
  COMP_WORDS=(babytalk -)
  COMP_CWORD=1
  _babytalk
  while read -r key; do
    [[ " ${COMPREPLY[*]} " == *" $key "* ]] || fail "bash: the help's key $key is not offered"
  done < <(program_keys)
  [[ -n $(program_keys) ]] || fail "no keys read from '$program --help'"
}

check_zsh() {
  skip_without zsh
  zsh -n "$completions/_babytalk" || fail "zsh: syntax error in _babytalk"
  # compinit binds a completion to its command by this first line only.
  [[ $(head -n 1 "$completions/_babytalk") == '#compdef babytalk' ]] ||
    fail "zsh: _babytalk does not begin with '#compdef babytalk'"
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
  expect '--help --nfw --nfw= --nre --nre= --p --p= -? -p ' 'babytalk -'
  expect '--nfw=false --nfw=true ' 'babytalk --nfw='
  expect '--p=false --p=true ' 'babytalk --p='
  # Not -ptrue: that would be the keys p, t, r, u and e.
  expect '-p? ' 'babytalk -p'
  expect '' 'babytalk he'
  expect '' 'babytalk --nfw he'
  expect '' 'babytalk --nfw '

  local key all
  all=" $(offered 'babytalk -')"
  while read -r key; do
    [[ $all == *" $key "* ]] || fail "fish: the help's key $key is not offered"
  done < <(program_keys)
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
