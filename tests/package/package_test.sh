#!/usr/bin/env bash
# The packages cpack makes: the .deb and the .tar.gz.
#
#   package_test.sh make BUILD_DIR PACKAGE_DIR   runs cpack for BUILD_DIR into PACKAGE_DIR
#   package_test.sh deb PACKAGE_DIR              the .deb's control fields and files, and
#                                                the program run from it unpacked
#   package_test.sh tgz PACKAGE_DIR              the .tar.gz's files, and the program run
#                                                from it unpacked
#   package_test.sh lintian PACKAGE_DIR          lintian's report on the .deb; no errors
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

  is_stripped "$program" || fail "usr/bin/babytalk is not stripped (a symbol table or .comment left)"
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
  is_stripped "$root/$top/bin/babytalk" || fail "bin/babytalk is not stripped (a symbol table or .comment left)"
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

case $step in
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
