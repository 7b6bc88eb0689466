/*
 * Feeds texts to a RowStream in small pieces and expects what the reference gives for the same
 * rows over the whole text. One stream serves every text and piece size of a table, so finish()
 * has to leave it empty for the next round.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "reference.hpp"
#include "rewrite/passes/row_stream.hpp"
#include "rewrite/plans/compiled_rule.hpp"

namespace babytalk {
namespace {

// Tables whose rows make, break and overlap each other's matches, with patterns of every
// shape and length that streaming takes.
const std::vector<std::vector<RewriteRule>> tables = {
    {{"aa", "b"}, {"ba", "a"}, {"aba", "c"}},
    {{"ab(c|a)", "$1$1"}, {"(?:a|c)", "ab"}, {"bab", "a"}},
    {{"abcab", "ca"}, {"cab", "abc"}, {"b", "bb"}, {"bbb", "a"}},
};

// The pointers in rows lead into rules, so rules must not grow or move once they are taken. A row
// with matches of n bytes may hold back n - 1, as one more byte settles the match: sizes 2, 2 and
// 3 in the first table allow 1 + 1 + 2 = 4.
struct Compiled {
  std::vector<CompiledRule> rules;
  std::vector<const CompiledRule*> rows;
  std::size_t held_at_most = 0;

  explicit Compiled(const std::vector<RewriteRule>& table) : rules(table.begin(), table.end()) {
    for (const CompiledRule& rule : rules) {
      rows.push_back(&rule);
      held_at_most += *rule.match_size() - 1;
    }
  }
};

TEST(RowStream, PiecesCutAnywhereGiveTheRowsOverTheWholeText) {
  for (const auto& table : tables) {
    const Compiled compiled(table);
    RowStream stream(compiled.rows);
    for (const std::string& text : test::texts_over({"a", "b", "c", "ab", "ca"}, 400, 5)) {
      const std::string expected = reference::apply_table(text, table);
      for (std::size_t chunk = 1; chunk <= 6; ++chunk) {
        std::string out;
        for (std::size_t at = 0; at < text.size(); at += chunk) {
          out.append(stream.feed(std::string_view(text).substr(at, chunk)));
          ASSERT_LE(stream.held(), compiled.held_at_most);
        }
        out.append(stream.finish());
        ASSERT_EQ(out, expected) << "'" << text << "' in pieces of " << chunk;
        ASSERT_EQ(stream.held(), 0u);
      }
    }
  }
}

TEST(RowStream, NeedsRowsOfAFixedMatchSize) {
  // "a+" has no fixed size, so no bound follows for the bytes held; one such row rules out the
  // whole list.
  const CompiledRule fixed(RewriteRule{"ab", "c"});
  const CompiledRule open(RewriteRule{"a+", "c"});
  EXPECT_TRUE(RowStream::can_stream({&fixed}));
  EXPECT_FALSE(RowStream::can_stream({&fixed, &open}));
  EXPECT_THROW(RowStream({&open}), std::invalid_argument);
}

}  // namespace
}  // namespace babytalk
