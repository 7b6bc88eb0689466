#include "rewrite/passes/engine_source.hpp"

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chain_support.hpp"
#include "edited_engine_tables.hpp"
#include "rewrite/passes/engine.hpp"

namespace babytalk {

#if BABYTALK_COMPILED_ENGINE
// The engine of edited_engine_tables.hpp, written out and compiled in by this test's build.
const Engine& edited_engine();
#endif

namespace {

// Where each row pointer points, as an index into the rows of `rows`.
template <class Rows>
std::vector<std::size_t> indices_of(const PlanVector<const CompiledRule*>& pointers,
                                    const Rows& rows) {
  std::vector<std::size_t> indices;
  for (const CompiledRule* row : pointers) {
    indices.push_back(static_cast<std::size_t>(row - rows.data()));
  }
  return indices;
}

// Two chains equal member for member; a live row's rule by its place in the chain.
void expect_same_chain(const RuleChain& compiled_in, const RuleChain& derived) {
  const RuleChainData& a = compiled_in.data();
  const RuleChainData& b = derived.data();
  EXPECT_TRUE(a.rows_ == b.rows_);
  EXPECT_TRUE(a.dead_ == b.dead_);
  ASSERT_EQ(a.live_.size(), b.live_.size());
  for (std::size_t k = 0; k < a.live_.size(); ++k) {
    const RuleChainData::LiveRow& x = a.live_[k];
    const RuleChainData::LiveRow& y = b.live_[k];
    EXPECT_EQ(x.rule - a.rows_.data(), y.rule - b.rows_.data()) << "live row " << k;
    EXPECT_EQ(std::tie(x.bit, x.contained_in, x.may_create, x.clears_itself, x.group),
              std::tie(y.bit, y.contained_in, y.may_create, y.clears_itself, y.group))
        << "live row " << k;
  }
  EXPECT_TRUE(a.groups_ == b.groups_);
  EXPECT_TRUE(a.pair_filters_ == b.pair_filters_);
  EXPECT_EQ(a.pair_checked_rows_, b.pair_checked_rows_);
  EXPECT_TRUE(a.fused_ == b.fused_);
  EXPECT_TRUE(a.match_bytes_ == b.match_bytes_);
  EXPECT_TRUE(a.sparse_ == b.sparse_);
  EXPECT_TRUE(a.stages_ == b.stages_);
  EXPECT_TRUE(a.joins_ == b.joins_);
  EXPECT_TRUE(a.fused_path_ == b.fused_path_);
  EXPECT_TRUE(a.sparse_path_ == b.sparse_path_);
  EXPECT_TRUE(a.split_path_ == b.split_path_);
}

void expect_same_plan(const EnginePlan& compiled_in, const EnginePlan& derived) {
  expect_same_chain(compiled_in.words, derived.words);
  expect_same_chain(compiled_in.letters, derived.letters);
  EXPECT_TRUE(compiled_in.mark_endings == derived.mark_endings);
  EXPECT_EQ(compiled_in.letters_place_endings, derived.letters_place_endings);
  EXPECT_EQ(compiled_in.separator, derived.separator);
  EXPECT_EQ(compiled_in.lines_together, derived.lines_together);
  EXPECT_EQ(compiled_in.rows_can_stream, derived.rows_can_stream);
  // Every live word row, then every live letter row.
  const auto rows_of = [](const EnginePlan& plan) {
    std::vector<std::size_t> rows = indices_of(plan.letter_rows, plan.letters.rows());
    std::vector<std::size_t> all;
    for (const CompiledRule* row : plan.all_rows) {
      const bool word = row >= plan.words.rows().begin() && row < plan.words.rows().end();
      all.push_back(word ? static_cast<std::size_t>(row - plan.words.rows().data())
                         : 1000 + static_cast<std::size_t>(row - plan.letters.rows().data()));
    }
    return std::pair(rows, all);
  };
  EXPECT_EQ(rows_of(compiled_in), rows_of(derived));
  EXPECT_TRUE(compiled_in.places_endings_path == derived.places_endings_path);
  EXPECT_TRUE(compiled_in.split_points_path == derived.split_points_path);
  EXPECT_TRUE(compiled_in.lines_together_path == derived.lines_together_path);
  EXPECT_TRUE(compiled_in.streaming_path == derived.streaming_path);
}

// The engine compiled into the program is, member for member, the plan its tables give
// when derived now: a table edited without the engine written again, or a member that
// the writer leaves out or writes wrong, fails here.
TEST(EngineSource, TheCompiledInEngineIsThePlanTheTablesGiveNow) {
  expect_same_plan(engine(), derive_shipped_plan());
}

// Written out again, the compiled-in engine is the source the build wrote: the writer
// reads back what it wrote.
// it is the source the build wrote, field for field, and so is the one derived now. A
// table edited without rebuilding, or a field the writer forgets, fails here.
TEST(EngineSource, TheCompiledInEngineWritesTheSourceItWasBuiltFrom) {
#if !BABYTALK_COMPILED_ENGINE
  GTEST_SKIP() << "this build derives its engine at run time (BABYTALK_COMPILED_ENGINE=OFF)";
#endif
  EXPECT_EQ(engine_source(engine()), engine_source(derive_shipped_plan()));
}

// The same for tables that take the paths the shipped ones do not: rows on std::regex
// (compiled on first use from the compiled-in pattern), texts that need escaping, a
// letter table split into stages.
TEST(EngineSource, AnEditedEngineCompiledInIsThePlanItsTablesGive) {
#if !BABYTALK_COMPILED_ENGINE
  GTEST_SKIP() << "this build cannot run the engine writer (BABYTALK_COMPILED_ENGINE=OFF)";
#else
  const EnginePlan derived = test::derive_edited_plan();
  expect_same_plan(edited_engine(), derived);
  EXPECT_EQ(engine_source(edited_engine(), "edited_engine"),
            engine_source(derived, "edited_engine"));
  ASSERT_EQ(edited_engine().words.rows()[1].shape(), CompiledRule::Shape::regex);
  ASSERT_EQ(edited_engine().letters.rows()[2].shape(), CompiledRule::Shape::regex);
  ASSERT_FALSE(edited_engine().letters.fused());
  ASSERT_EQ(edited_engine().letters.stages().size(), 3u);

  const std::vector<std::string> texts = {
      "",
      "hello 123 cat dog",
      "q\"uote bell 42 dogcat",
      "the lover thrower 7 hello",
      "LOVE nine RoveL thenova",
      std::string("\0bell\xff"
                  "9",
                  7),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(test::run_chain(edited_engine().words, text), test::run_chain(derived.words, text))
        << text;
    EXPECT_EQ(test::run_chain(edited_engine().letters, text),
              test::run_chain(derived.letters, text))
        << text;
  }
  EXPECT_EQ(test::run_chain(edited_engine().words, "bell 12 q\"uote"),
            std::string("\a\x01\0\xff?", 5) + " # \\back\"slash\\");
#endif
}

const std::string& always_uwu() {
  static const std::string ending = " uwu";
  return ending;
}

TEST(EngineSource, RefusesAPlanWhoseEndingsItCannotName) {
  const EnginePlan plan(word_rules, letter_rules, MarkEndings(".", 4, always_uwu));
  EXPECT_THROW(engine_source(plan), std::invalid_argument);
}

}  // namespace
}  // namespace babytalk
