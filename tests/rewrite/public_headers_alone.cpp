// Compiled with only the public headers on the include path, as installed (see
// CMakeLists.txt): it fails to build when rewrite.hpp or rules.hpp includes a header of
// the engine's own, or when a public header's include of another misses it there.
#include <babytalk/argparse.hpp>
#include <babytalk/rewrite.hpp>

namespace {

[[maybe_unused]] std::string_view first_output(babytalk::LineRewriter& lines) {
  return lines.next_output();
}

[[maybe_unused]] bool& declared_flag(argparse::Args& options) {
  return options.add_flag("x", "A flag").bind<bool>();
}

}  // namespace
