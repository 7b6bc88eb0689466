// Compiled with only the public headers on the include path (see CMakeLists.txt): it
// fails to build when rewrite.hpp or rules.hpp includes a header of the engine's own.
#include "rewrite/rewrite.hpp"

namespace {

[[maybe_unused]] std::string_view first_output(babytalk::LineRewriter& lines) {
  return lines.next_output();
}

}  // namespace
