#pragma once

// The references fuzz_rewrite holds the engine against, built without the fuzzer's
// instrumentation (see reference_rows.cpp).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/rules.hpp"

namespace babytalk::fuzz {

// The rows of table, first to last, each as std::regex_replace applies it.
std::string regex_rows(std::string text, std::span<const RewriteRule> table);
// What each row of table alone makes of text, by std::regex_replace.
std::vector<std::string> regex_each_row(const std::string& text,
                                        std::span<const RewriteRule> table);

// What one row makes of text by the plainest search there is: std::string_view::find for
// its fixed text and a byte test for its class, on the shape that `compiled` found in its
// pattern; std::regex_replace for a row of no such shape. Nothing of the engine's own
// search is used, so on a long text, where std::regex would be too slow, it stands in
// for the regex reference (which it equals on every short text).
std::string plain_apply(std::string_view text, const RewriteRule& rule,
                        const CompiledRule& compiled);

}  // namespace babytalk::fuzz
