// The public functions on one text: apply_rule, replace_words, add_endings and rewrite_text,
// on the tables compiled once (LineRewriter is lines/line_rewriter.cpp).
// Tested by: tests/rewrite/rewrite_test.cpp, compiled_rule_test.cpp, differential_test.cpp,
// memory_test.cpp, thread_test.cpp, before_main_test.cpp; fuzz/fuzz_rewrite.cpp.
#include "rewrite/rewrite.hpp"

#include <optional>

#include "rewrite/lines/rewriter.hpp"
#include "rewrite/passes/ending_pass.hpp"
#include "rewrite/passes/engine.hpp"
#include "rewrite/plans/compiled_rule.hpp"

namespace babytalk {

// When the engine has no compiled row for the rule, it is compiled into `own`, which is declared
// out here so that `compiled` stays valid until the end of the function.
std::string apply_rule(std::string text, const RewriteRule& rule) {
  std::optional<CompiledRule> own;
  const CompiledRule* compiled = engine().compiled_row(rule);
  if (compiled == nullptr) compiled = &own.emplace(rule);
  std::string padded;
  std::string out;
  std::size_t size = 0;
  // When apply finds nothing to replace, `out` is not used and the text goes back unchanged.
  if (!compiled->apply(padded_copy(text, padded), out, size)) return text;
  // The result's length comes back in `size`, not as the length of `out`, so `out` is cut to it.
  out.resize(size);
  return out;
}

std::string replace_words(std::string text) {
  std::string first;
  std::string second;
  // Copied into a string of its own, because the result may lie in `first` or `second`, which end
  // here.
  return std::string(engine().words.run(padded_copy(text, first), {first, second}));
}

std::string add_endings(std::string text) {
  std::string padded;
  std::string out;
  append_with_mark_endings(PaddedText::in_buffer(padded, padded_copy(text, padded)), out);
  // The empty check must come first, since back() needs a character. "a.b" gets two endings, "a."
  // only one.
  if (out.empty() || !is_mark(out.back())) append_end_ending(out);
  return out;
}

std::string rewrite_text(std::string text, bool skip_words, bool skip_endings) {
  // One per thread, whatever the options, so that the next text on the thread finds the
  // buffers grown (and a long text leaves one set of them at most).
  thread_local Rewriter rewriter(false, false);
  rewriter.set_options(skip_words, skip_endings);
  std::string out;
  rewriter.rewrite_alone(text, out);
  return out;
}

}  // namespace babytalk
