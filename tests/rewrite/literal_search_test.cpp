#include "rewrite/plans/literal_search.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_sets.hpp"
#include "rewrite/kernels/kernel_table.hpp"
#include "rewrite/rules.hpp"

#include "rewrite/plans/compiled_rule.hpp"

namespace babytalk {
namespace {

using Hit = LiteralFinder::Hit;
// (place, needle) pairs, which the test assertions can compare and print.
using Hits = std::vector<std::pair<std::size_t, std::size_t>>;

// Every occurrence of every needle, one per place (the first needle listed that occurs
// there), in text order.
Hits naive_hits(std::string_view text, const std::vector<std::string>& needles, std::size_t from) {
  Hits hits;
  for (std::size_t at = from; at < text.size(); ++at) {
    for (std::size_t k = 0; k < needles.size(); ++k) {
      if (text.substr(at).starts_with(needles[k])) {
        hits.emplace_back(at, k);
        break;
      }
    }
  }
  return hits;
}

// All hits from `from`, gathered in batches of `batch`, resuming after the last one.
Hits batched_hits(const LiteralFinder& finder, std::string_view text, std::size_t from,
                  std::size_t batch) {
  Hits hits;
  std::vector<Hit> buffer(batch);
  for (;;) {
    const std::size_t count = finder.find_all(text, from, buffer.data(), batch);
    for (std::size_t k = 0; k < count; ++k) hits.emplace_back(buffer[k].at, buffer[k].needle);
    if (count < batch) return hits;
    from = hits.back().first + 1;
  }
}

// Random texts over the needles' own bytes, so that near misses are frequent, with
// lengths around every step width and around the stretches that the candidates of the
// many-needle search are listed for.
std::vector<std::string> texts_over(std::string_view alphabet, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size < 300; size += size < 140 ? 1 : 17) sizes.push_back(size);
  for (std::size_t size : {1000, 1023, 1024, 1025, 1090, 2049, 3100}) sizes.push_back(size);
  std::vector<std::string> texts;
  for (std::size_t size : sizes) {
    std::string text;
    for (std::size_t k = 0; k < size; ++k) text += alphabet[pick(generator)];
    texts.push_back(text);
  }
  return texts;
}

// Sixty-four needles, every bit of one search, that begin alike: many share their first
// three or four bytes, which is all the filters look at, and differ only further on, some
// past the 16 bytes compared as words. The one-byte needles come last, so that the longer
// ones that start where they do are found.
std::vector<std::string> sixty_four_needles() {
  std::vector<std::string> needles;
  const std::string long_stem = "thethethethethe-";  // 16 bytes
  for (const char* stem : {"the", "ther", "thes", "tha", "yo", "you", "a", "an"}) {
    for (const char* rest : {"", "m", "re", "se", "n!", "ir"})
      needles.push_back(stem + std::string(rest));
  }
  for (const char* rest : {"a", "b", "ab", "ba", "abc", "bca", "xyz", "zyx", "abcdefghij"}) {
    needles.push_back(long_stem + rest);
  }
  for (const char* last : {"e", "t", "h", "y", "!", "-", "z"}) needles.emplace_back(last);
  return needles;
}

using LiteralSearch = test::KernelSets;

TEST_P(LiteralSearch, FindsWhatAPlainSearchFinds) {
  const std::vector<std::vector<std::string>> needle_sets = {
      {"the"},
      {"a"},
      {"aa"},
      {"are", "the", "this"},
      {"your", "you're", "you are"},  // one filter key for all three
      {"you", "your"},                // the first listed wins where both start
      {"bye", "please", "thanks", "thank you"},
      {"a", "ab", "abc", "abcd", "b", "bc", "cab", "ba"},  // eight, of every size from 1
      {"abababababababababab"},                            // longer than a 16-byte block
      // needles of such different sizes that the wider steps, or all vector steps, would
      // read past the padding
      {"ab", std::string(100, 'a') + "b"},
      {"ab", std::string(120, 'a') + "b"},
      sixty_four_needles(),
  };
  for (const auto& needles : needle_sets) {
    const LiteralFinder finder(needles);
    std::string alphabet = " ";
    for (const std::string& needle : needles) alphabet += needle;
    for (const std::string& text : texts_over(alphabet, 5)) {
      std::string padded;
      const std::string_view view = padded_copy(text, padded);
      for (std::size_t from : {std::size_t{0}, std::size_t{1}, text.size() / 2}) {
        if (from > text.size()) continue;
        const Hits expected = naive_hits(view, needles, from);
        ASSERT_EQ(batched_hits(finder, view, from, 32), expected)
            << "'" << text << "' from " << from << ", needles from " << needles.front();
        ASSERT_EQ(batched_hits(finder, view, from, 1), expected) << "'" << text << "'";
        // All in one search, across every stretch.
        ASSERT_EQ(batched_hits(finder, view, from, text.size() + 1), expected)
            << "'" << text << "'";
        ASSERT_EQ(finder.find(view, from),
                  expected.empty() ? LiteralFinder::npos : expected.front().first);
      }
    }
  }
}

// The padding after a text is never read as part of it, whatever it holds.
TEST_P(LiteralSearch, IgnoresWhatFollowsTheText) {
  // The second has enough needles for the search through the bucket tables.
  for (const LiteralFinder& finder :
       {LiteralFinder(std::vector<std::string>{"abcd", "ab", "b"}),
        LiteralFinder(std::vector<std::string>{"abcd", "ab", "b", "xyz", "qq"})}) {
    for (std::size_t size = 2; size < 100; ++size) {
      // "...ab", followed by bytes that would complete "abcd" and "b" past the end.
      std::string buffer(size - 2, 'x');
      buffer += "ab" + std::string(padding, 'b');
      buffer.replace(size, 2, "cd");
      const std::string_view text(buffer.data(), size);
      ASSERT_EQ(batched_hits(finder, text, 0, 32), (Hits{{size - 2, 1}, {size - 1, 2}})) << size;
    }
  }
}

TEST_P(LiteralSearch, VisitsTheLeftmostMatchesThatDoNotOverlap) {
  const LiteralFinder finder(std::string("aa"));
  std::string padded;
  std::vector<std::size_t> starts;
  finder.for_each(padded_copy(std::string(69, 'a'), padded), [&](Hit hit) {
    starts.push_back(hit.at);
    return hit.at + 2;
  });
  ASSERT_EQ(starts.size(), 34u);  // across batches of hits that all overlap their neighbours
  for (std::size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(starts[k], 2 * k);
}

BABYTALK_FOR_EVERY_KERNEL_SET(LiteralSearch);

// All hits of one search kernel from `from`, in batches of `batch`.
Hits kernel_hits(kernels::LiteralSearch search, const kernels::FinderTables& tables,
                 std::string_view text, std::size_t from, std::size_t batch) {
  Hits hits;
  std::vector<Hit> buffer(batch);
  while (from < text.size() && text.size() - from >= tables.shortest) {
    const std::size_t count = search(tables, text, from, buffer.data(), batch);
    for (std::size_t k = 0; k < count; ++k) hits.emplace_back(buffer[k].at, buffer[k].needle);
    if (count < batch) break;
    from = hits.back().first + 1;
  }
  return hits;
}

// Each search kernel of the set, called directly, whether or not LiteralFinder would
// choose it here: the key filter for every number of keys (with the bucket filter
// available, the finder never takes it for four keys or more), the bucket filter, and
// every needle at every position, for the tables' own needles and for made-up ones.
using FinderKernels = test::KernelSets;

// The search kernels of the set in use that can run the tables.
std::vector<kernels::LiteralSearch> searches_for(const kernels::FinderTables& tables) {
  const kernels::KernelTable& table = kernels::kernels();
  std::vector<kernels::LiteralSearch> applicable = {table.find_one_by_one};
  if (tables.longest - tables.shortest + table.width - 1 <= padding) {
    applicable.push_back(table.find_by_keys[kernels::key_filter_index(tables.keys)]);
  }
  if (!tables.buckets.empty() && table.find_by_buckets) applicable.push_back(table.find_by_buckets);
  return applicable;
}

TEST_P(FinderKernels, FindWhatAPlainSearchFinds) {
  std::vector<std::vector<std::string>> needle_sets = {
      {"n"},
      {"ove"},
      {"you", "your"},                                     // one key
      {"the", "you"},                                      // two
      {"are", "the", "this"},                              // three
      {"bye", "please", "thanks", "thank you"},            // three: "tha" twice
      {"bye", "please", "thanks", "you"},                  // four
      {"a", "ab", "abc", "abcd", "b", "bc", "cab", "ba"},  // eight, of every size from 1
      {"abababababababababab", "ab", "bb"},                // longer than 16 bytes
  };
  std::vector<std::string> words;
  for (const RewriteRule& rule : word_rules) {
    needle_sets.push_back({rule.pattern});
    if (words.size() < LiteralFinder::max_needles) words.push_back(rule.pattern);
  }
  needle_sets.push_back(words);
  needle_sets.push_back(sixty_four_needles());
  std::size_t searches = 0;
  for (const auto& needles : needle_sets) {
    const kernels::FinderTables tables = finder_tables_for(needles);
    const std::vector<kernels::LiteralSearch> applicable = searches_for(tables);
    std::string alphabet = " ";
    for (const std::string& needle : needles) alphabet += needle;
    for (const std::string& text : texts_over(alphabet, 9)) {
      std::string padded;
      const std::string_view view = padded_copy(text, padded);
      for (const std::size_t from : {std::size_t{0}, text.size() / 3}) {
        const Hits expected = naive_hits(view, needles, from);
        for (const kernels::LiteralSearch search : applicable) {
          ASSERT_EQ(kernel_hits(search, tables, view, from, 32), expected)
              << "'" << text << "' from " << from << ", needles from " << needles.front();
          ASSERT_EQ(kernel_hits(search, tables, view, from, 1), expected) << "'" << text << "'";
          ++searches;
        }
      }
    }
  }
  EXPECT_GT(searches, 0u);
}

// Needles placed where the blocks, the windows and the lists of candidates of a search
// meet, and at the text's end; each searched for from before, at and after where it
// starts. Each needle is placed whole, as a near miss (its first bytes, all that the
// filters compare, then a byte that no needle has there) and cut short at the text's
// end, its last byte and more of the needles in the padding.
TEST_P(FinderKernels, FindNeedlesWhereBlocksWindowsAndListsMeet) {
  const std::vector<std::string> needles = sixty_four_needles();
  const kernels::FinderTables tables = finder_tables_for(needles);
  ASSERT_EQ(needles.size(), LiteralFinder::max_needles);
  std::vector<std::size_t> places;
  for (const std::size_t edge : {0, 16, 32, 64, 1024, 2048}) {
    for (std::size_t at = edge < 3 ? 0 : edge - 3; at <= edge + 2; ++at) places.push_back(at);
  }
  struct Placed {
    std::string text;
    std::string padding;
  };
  const std::vector<kernels::LiteralSearch> searches = searches_for(tables);
  std::size_t searched = 0;
  for (const std::size_t at : places) {
    for (std::size_t k = 0; k < needles.size(); k += 3) {
      const std::string& needle = needles[k];
      const std::string filler(at, ' ');  // a byte of no needle
      const std::string cut = needle.substr(0, needle.size() - 1);
      const std::string more = "thethethethethe-a";
      for (const Placed& placed :
           {Placed{filler + needle, more}, Placed{filler + needle + " ", more},
            Placed{filler + cut + "~" + std::string(40, ' '), more},
            Placed{filler + cut, needle.back() + more}}) {
        std::string buffer;
        const std::string_view view = padded_copy(placed.text, buffer);
        buffer.replace(view.size(), placed.padding.size(), placed.padding);
        for (const std::size_t from : {at == 0 ? 0 : at - 1, at, at + 1}) {
          // Nothing starts in the filler.
          const Hits expected = naive_hits(view, needles, std::max(from, at));
          for (const kernels::LiteralSearch search : searches) {
            ASSERT_EQ(kernel_hits(search, tables, view, from, 32), expected)
                << "'" << placed.text << "' then '" << placed.padding << "', from " << from;
            ++searched;
          }
        }
      }
    }
  }
  EXPECT_GT(searched, 0u);
}

// The key counts the tables above reach: each key filter is run by the test above.
TEST(FinderTables, CountTheDistinctKeys) {
  EXPECT_EQ(finder_tables_for({"you", "your"}).keys, 1u);
  EXPECT_EQ(finder_tables_for({"are", "the", "this"}).keys, 3u);
  EXPECT_EQ(finder_tables_for({"the", "you"}).keys, 2u);
  EXPECT_EQ(finder_tables_for({"bye", "please", "thanks", "thank you"}).keys, 3u);
  EXPECT_EQ(finder_tables_for({"bye", "please", "thanks", "you"}).keys, 4u);
  const kernels::FinderTables eight =
      finder_tables_for({"a", "ab", "abc", "abcd", "b", "bc", "cab", "ba"});
  EXPECT_EQ(eight.keys, 7u);                        // "abc" and "abcd" share one
  EXPECT_EQ(eight.key.size(), kernels::many_keys);  // padded for the unrolled filter
  EXPECT_EQ(eight.buckets.size(), 1u);
  EXPECT_TRUE(finder_tables_for({"are", "the", "this"}).buckets.empty());
}

BABYTALK_FOR_EVERY_KERNEL_SET(FinderKernels);

}  // namespace
}  // namespace babytalk
