# shellcheck shell=bash
# Helpers of the install and package checks (sourced).
#
# A check that fails prints "FAIL: ..." and counts; finish exits 1 if any did. A check
# that cannot run here exits 77, which CTest reports as skipped.

failures=0

fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

skip() {
  printf 'SKIPPED: %s\n' "$*"
  exit 77
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}

finish() {
  if ((failures)); then
    printf '%d failed\n' "$failures"
    exit 1
  fi
  printf '%s: all checks passed\n' "$1"
}

# The files below a folder, one relative path a line, sorted, in the form of
# installed_files.txt: the multiarch library folder as lib/, the build type as CONFIG.
files_below() {
  (cd "$1" && find . -type f -o -type l) |
    sed -e 's|^\./||' -e 's|^lib/[^/]*-linux-gnu[^/]*/|lib/|' \
      -e 's|babytalkTargets-[a-z]*\.cmake$|babytalkTargets-CONFIG.cmake|' |
    LC_ALL=C sort
}

# installed_files.txt without its comment.
expected_files() {
  grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/installed_files.txt"
}

# Compares two sorted lists given as files (read once: they may be pipes), naming what
# is missing and what is extra.
same_files() {
  local what=$1 expected got line
  expected=$(cat "$2")
  got=$(cat "$3")
  while read -r line; do
    fail "$what: missing $line"
  done < <(LC_ALL=C comm -23 <(echo "$expected") <(echo "$got"))
  while read -r line; do
    fail "$what: unexpected $line"
  done < <(LC_ALL=C comm -13 <(echo "$expected") <(echo "$got"))
}

# Whether an ELF file is linked statically: no program interpreter, no needed library.
is_static() {
  ! readelf --program-headers --dynamic "$1" 2>/dev/null | grep -q -e 'INTERP' -e '(NEEDED)'
}

# Whether an ELF file is stripped as the install and the packages strip it: no symbol
# table and no .comment section left.
is_stripped() {
  ! readelf --section-headers "$1" | grep -q -e '\.symtab' -e '\.comment'
}

# Runs a program with arguments and checks its standard output (one line) and status 0.
expect_output() {
  local expected=$1 got status
  shift
  got=$("$@" 2>&1)
  status=$?
  [[ $status == 0 ]] || fail "$*: exit status $status ($got)"
  [[ $got == "$expected" ]] || fail "$*: printed '$got', expected '$expected'"
}
