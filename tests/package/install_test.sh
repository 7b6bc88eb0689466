#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, and the example consumer built against it.
#
#   install_test.sh install      installs BUILD_DIR into PREFIX with --strip and checks
#                                every file that lands there
#   install_test.sh cmake        builds examples/consumer with find_package against
#                                PREFIX, in WORK_DIR, and runs it
#   install_test.sh pkg-config   compiles examples/consumer/main.cpp with the flags
#                                pkg-config gives for PREFIX and the compiler's default
#                                standard, in WORK_DIR, and runs it
#
# From the environment: SOURCE_DIR, BUILD_DIR, PREFIX, WORK_DIR, CMAKE_COMMAND,
# CMAKE_GENERATOR, CMAKE_MAKE_PROGRAM, CXX, and CXXFLAGS / LDFLAGS (the flags the
# libraries were built with that a program linking them needs too: the sanitizers).
set -uo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh"

consumer=$SOURCE_DIR/examples/consumer

# What the consumer prints: the rewrite with endings off, the label before it, the word
# pass switched off by its own flag.
check_consumer() {
  local program=$1
  expect_output '> h-hewwo dawe, wuv da wowwd' "$program" --label '> ' 'hello, love the world'
  expect_output 'hewwo, wuv the wowwd' "$program" -w 'hello, love the world'
  local help
  help=$("$program" --help)
  [[ $help == 'Usage: consumer text  [options...]'* ]] || fail "consumer --help printed: $help"
}

install_into_prefix() {
  rm -rf "$PREFIX"
  "$CMAKE_COMMAND" --install "$BUILD_DIR" --prefix "$PREFIX" --strip ||
    { fail "cmake --install failed"; return; }

  same_files "installed files" <(expected_files) <(files_below "$PREFIX")

  local program=$PREFIX/bin/babytalk
  is_stripped "$program" ||
    fail "bin/babytalk is not stripped by --strip (a symbol table or .comment left)"
  local lib
  while read -r lib; do
    ar t "$lib" >/dev/null || fail "$lib is not a static library"
  done < <(find "$PREFIX" -name 'libbabytalk_*.a')
  local source installed
  while read -r source installed; do
    cmp -s "$SOURCE_DIR/$source" "$PREFIX/$installed" || fail "$installed is not $source"
  done <<EOF
completions/babytalk.bash share/bash-completion/completions/babytalk
completions/_babytalk share/zsh/site-functions/_babytalk
completions/babytalk.fish share/fish/vendor_completions.d/babytalk.fish
LICENSE share/doc/babytalk/LICENSE
man/babytalk.1 share/man/man1/babytalk.1
EOF
}

build_with_cmake() {
  local build=$WORK_DIR/consumer-cmake
  rm -rf "$build"
  # Only the prefix: neither this build tree nor a copy installed on the machine.
  "$CMAKE_COMMAND" -S "$consumer" -B "$build" -G "$CMAKE_GENERATOR" \
    -DCMAKE_MAKE_PROGRAM="$CMAKE_MAKE_PROGRAM" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
    -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF ||
    { fail "the consumer does not configure"; return; }
  "$CMAKE_COMMAND" --build "$build" || { fail "the consumer does not build"; return; }
  check_consumer "$build/consumer"
}

build_with_pkg_config() {
  need pkg-config
  local pc_dir
  pc_dir=$(dirname "$(find "$PREFIX" -name babytalk.pc)")
  export PKG_CONFIG_PATH=$pc_dir
  local version
  version=$(pkg-config --modversion babytalk) ||
    { fail "pkg-config does not find babytalk"; return; }
  [[ $version == "$(grep -m1 '^Version:' "$pc_dir/babytalk-rewrite.pc" | cut -d' ' -f2)" ]] ||
    fail "babytalk.pc has the version $version"
  local library
  for library in rewrite argparse; do
    [[ $(pkg-config --libs-only-l babytalk-$library) == "-lbabytalk_$library"* ]] ||
      fail "babytalk-$library.pc does not name libbabytalk_$library"
  done

  local flags program=$WORK_DIR/consumer-pkg-config/consumer
  mkdir -p "$(dirname "$program")"
  flags=$(pkg-config --cflags --libs babytalk) ||
    { fail "pkg-config --cflags --libs failed"; return; }
  echo "pkg-config --cflags --libs babytalk: $flags"
  [[ " $flags " == *" -std=c++20 "* ]] || fail "pkg-config's flags do not ask for C++20: $flags"
  # No -std of our own: the compiler's default standard (C++17 for g++ 12), which
  # pkg-config's flags must lift.
  echo "the compiler's default: $("$CXX" -dM -E -x c++ /dev/null | grep -w __cplusplus)"
  # shellcheck disable=SC2086  # the flags are words
  "$CXX" $CXXFLAGS "$consumer/main.cpp" -o "$program" $flags $LDFLAGS ||
    { fail "main.cpp does not build with pkg-config's flags"; return; }
  check_consumer "$program"
}

mkdir -p "$WORK_DIR"
case $1 in
  install) install_into_prefix ;;
  cmake) build_with_cmake ;;
  pkg-config) build_with_pkg_config ;;
  *)
    echo "unknown step: $1"
    exit 2
    ;;
esac
finish "$1"
