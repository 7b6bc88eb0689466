#!/usr/bin/env bash
# The packages cpack makes: the .deb and the .tar.gz.
#
#   package_test.sh make BUILD_DIR PACKAGE_DIR   runs cpack for BUILD_DIR into PACKAGE_DIR
#   package_test.sh deb PACKAGE_DIR              the .deb's control fields and files, and
#                                                the program run from it unpacked
#   package_test.sh tgz PACKAGE_DIR              the .tar.gz's files, and the program run
#                                                from it unpacked
#   package_test.sh lintian PACKAGE_DIR          lintian's report on the .deb; no errors
#   package_test.sh size BUILD_DIR               the program of a release build, installed
#                                                stripped, within 10% of the README's size
#                                                (skipped for any other build)
set -uo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh"

step=$1

# The one package in PACKAGE_DIR that matches a pattern.
the_package() {
  # shellcheck disable=SC2206  # $1 is a pattern
  local found=("$PACKAGE_DIR"/$1)
  if ((${#found[@]} != 1)) || [[ ! -f ${found[0]} ]]; then
    echo "expected one $1 in $PACKAGE_DIR, found: ${found[*]}" >&2
    return 1
  fi
  echo "${found[0]}"
}

make_packages() {
  need cpack
  local build=$1
  rm -f "$PACKAGE_DIR"/babytalk[-_]*.deb "$PACKAGE_DIR"/babytalk-*.tar.gz
  cpack --config "$build/CPackConfig.cmake" -B "$PACKAGE_DIR" || fail "cpack failed"
}

deb_field() {
  dpkg-deb --field "$1" "$2"
}

# The files of a .deb, as ./usr/... paths, sorted.
deb_files() {
  dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort
}

check_deb() {
  need dpkg-deb readelf
  local deb
  deb=$(the_package 'babytalk_*.deb') || { fail "no .deb"; return; }
  echo "== dpkg-deb --info $(basename "$deb")"
  dpkg-deb --info "$deb"
  echo "== dpkg-deb --contents $(basename "$deb")"
  dpkg-deb --contents "$deb"

  local root
  root=$(mktemp -d)
  trap 'rm -rf "$root"' RETURN
  dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; return; }
  local program=$root/usr/bin/babytalk

  local expected=(./usr/bin/babytalk ./usr/share/bash-completion/completions/babytalk
    ./usr/share/doc/babytalk/changelog.Debian.gz ./usr/share/doc/babytalk/copyright
    ./usr/share/fish/vendor_completions.d/babytalk.fish ./usr/share/man/man1/babytalk.1.gz
    ./usr/share/zsh/vendor-completions/_babytalk)
  # The note that tells lintian the static link is meant comes with a static program only.
  is_static "$program" && expected+=(./usr/share/lintian/overrides/babytalk)
  same_files ".deb files" <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) <(deb_files "$deb")

  local name pattern value
  while read -r name pattern; do
    value=$(deb_field "$deb" "$name")
    [[ $value =~ $pattern ]] || fail "control field $name: '$value'"
  done <<'EOF'
Package ^babytalk$
Version ^[0-9]+\.[0-9]+\.[0-9]+-[0-9]+$
Section ^text$
Priority ^optional$
Maintainer ^[^<]+ <[^@>]+@[^>]+>$
Description ^rewrite
EOF
  local version depends
  version=$(deb_field "$deb" Version)
  depends=$(deb_field "$deb" Depends)
  # No dependency for a static program; the libraries it loads for a dynamic one.
  if is_static "$program"; then
    [[ -z $depends ]] || fail "a static program with Depends: $depends"
  else
    [[ $depends == *libc6* ]] || fail "a dynamic program without libc6 in Depends: $depends"
  fi

  is_stripped "$program" ||
    fail "usr/bin/babytalk is not stripped (a symbol table or .comment left)"
  expect_output 'h-hewwo dawe' "$program" --nre hello
  local doc=$root/usr/share/doc/babytalk
  [[ $(zcat "$doc/changelog.Debian.gz" | head -n 1) == "babytalk ($version) "* ]] ||
    fail "changelog.Debian.gz does not begin with version $version"
  local format=https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
  [[ $(head -n 1 "$doc/copyright") == "Format: $format" ]] ||
    fail "copyright is not in Debian's machine-readable format"
  zcat "$root/usr/share/man/man1/babytalk.1.gz" | cmp -s - "$(dirname "$0")/../../man/babytalk.1" ||
    fail "babytalk.1.gz is not the manual page"
}

check_tgz() {
  need tar readelf
  local tgz top
  tgz=$(the_package 'babytalk-*.tar.gz') || { fail "no .tar.gz"; return; }
  echo "== tar -tzf $(basename "$tgz")"
  tar -tzf "$tgz"
  top=$(basename "$tgz" .tar.gz)

  local root
  root=$(mktemp -d)
  trap 'rm -rf "$root"' RETURN
  tar -xzf "$tgz" -C "$root" || { fail "tar -xzf failed"; return; }
  [[ $(ls "$root") == "$top" ]] || fail "the archive's top folder is not $top: $(ls "$root")"
  same_files ".tar.gz files" <(expected_files) <(files_below "$root/$top")
  is_stripped "$root/$top/bin/babytalk" ||
    fail "bin/babytalk is not stripped (a symbol table or .comment left)"
  expect_output 'h-hewwo dawe' "$root/$top/bin/babytalk" --nre hello
}

check_lintian() {
  need lintian
  local deb report
  deb=$(the_package 'babytalk_*.deb') || { fail "no .deb"; return; }
  echo "== lintian --pedantic --display-info --show-overrides $(basename "$deb")"
  report=$(lintian --pedantic --display-info --show-overrides "$deb" 2>&1)
  echo "$report"
  while read -r line; do fail "lintian: $line"; done < <(grep '^E:' <<<"$report")
}

# The value of a variable in a build tree's CMakeCache.txt.
cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Why a build is not the one the README's size describes (the release preset's: Release,
# no flags of its own, g++, x86-64, linked statically), or nothing when it is.
unlike_the_readme_build() {
  local build=$1 program=$1/babytalk
  [[ -f $build/CMakeCache.txt && -f $program ]] ||
    { echo "no build with a program in $build"; return; }
  local type flags
  type=$(cache_value "$build" CMAKE_BUILD_TYPE)
  flags=$(cache_value "$build" CMAKE_CXX_FLAGS)
  [[ $type == Release ]] || { echo "a ${type:-plain} build, not Release"; return; }
  [[ -z $flags ]] || { echo "built with CMAKE_CXX_FLAGS=$flags"; return; }
  readelf --file-header "$program" | grep -q 'Machine: *Advanced Micro Devices X86-64' ||
    { echo "a program for another processor than x86-64"; return; }
  readelf --string-dump=.comment "$program" 2>/dev/null | grep -q 'GCC: ' ||
    { echo "not built with g++"; return; }
  is_static "$program" || echo "a program linked dynamically"
}

check_size() {
  need readelf
  local build=$1 unlike
  unlike=$(unlike_the_readme_build "$build")
  [[ -z $unlike ]] ||
    skip "the README gives the size of the release preset's program; this is $unlike"
  local readme figure
  readme=$(dirname "$0")/../../README.md
  figure=$(tr '\n' ' ' <"$readme" | grep -o 'stripped: [0-9,]* bytes' | head -n 1 | tr -dc '0-9')
  [[ -n $figure ]] || { fail "README.md gives no 'stripped: N bytes'"; return; }

  # Installed as the README installs it.
  local prefix size
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' RETURN
  "${CMAKE_COMMAND:-cmake}" --install "$build" --component program --prefix "$prefix" --strip \
    >/dev/null || { fail "cmake --install failed"; return; }
  size=$(stat -c %s "$prefix/bin/babytalk")
  echo "stripped program: $size bytes; README.md: $figure bytes"
  ((size * 10 >= figure * 9 && size * 10 <= figure * 11)) ||
    fail "the stripped program has $size bytes, more than 10% off the README's $figure"
}

case $step in
  size)
    check_size "$2"
    ;;
  make)
    PACKAGE_DIR=$3
    mkdir -p "$PACKAGE_DIR"
    make_packages "$2"
    ;;
  deb | tgz | lintian)
    PACKAGE_DIR=$2
    "check_$step"
    ;;
  *)
    echo "unknown step: $step"
    exit 2
    ;;
esac
finish "$step"
