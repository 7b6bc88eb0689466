// LiteralFinder: the tables of one search for up to 64 fixed strings, and which finder
// kernel runs it.
// Tested by: tests/rewrite/literal_search_test.cpp, sparse_pass_test.cpp, row_group_test.cpp.
#include "rewrite/plans/literal_search.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "rewrite/kernels/kernel_table.hpp"

namespace babytalk {
namespace {

std::size_t byte_of(char c) {
  return static_cast<unsigned char>(c);
}

// Each needle's first 16 bytes (or fewer) as two words and their masks, laid out as in
// memory so that the byte order of the machine does not matter.
void add_needle_words(kernels::FinderTables& tables) {
  for (const PlanText& needle : tables.needles) {
    kernels::NeedleWords words{{}, {}, needle.size()};
    char bytes[sizeof words.word] = {};
    char mask[sizeof words.mask] = {};
    const std::size_t in_words = std::min(needle.size(), sizeof bytes);
    std::memcpy(bytes, needle.data(), in_words);
    std::memset(mask, 0xff, in_words);
    std::memcpy(words.word.data(), bytes, sizeof bytes);
    std::memcpy(words.mask.data(), mask, sizeof mask);
    tables.needle_words.push_back(words);
  }
}

// One needle is filtered on its first, second and last byte, the last being the most
// telling for a long needle. Several are filtered on their first three bytes, so that
// needles that begin alike (such as "your" and "you're") share one filter key.
void add_filter_keys(kernels::FinderTables& tables) {
  const auto& needles = tables.needles;
  const auto key_of = [&](const PlanText& needle) {
    const std::size_t second_at = std::min<std::size_t>(1, needle.size() - 1);
    const std::size_t last_at =
        needles.size() == 1 ? needle.size() - 1 : std::min<std::size_t>(2, needle.size() - 1);
    return kernels::FilterKey{needle[0], needle[second_at], needle[last_at],
                              static_cast<std::uint32_t>(second_at),
                              static_cast<std::uint32_t>(last_at)};
  };
  const auto same = [](const kernels::FilterKey& a, const kernels::FilterKey& b) {
    return a.first == b.first && a.second == b.second && a.last == b.last &&
           a.second_at == b.second_at && a.last_at == b.last_at;
  };
  // Past the unrolled counts the loops run over many_keys or max_needles keys: repeats
  // add nothing.
  std::vector<kernels::FilterKey> keys;
  keys.reserve(kernels::padded_key_count(needles.size()));
  for (const PlanText& needle : needles) {
    const kernels::FilterKey key = key_of(needle);
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const kernels::FilterKey& other) {
      return same(key, other);
    });
    if (found == keys.end()) keys.push_back(key);
  }
  tables.keys = keys.size();
  keys.resize(kernels::padded_key_count(tables.keys), keys.front());
  tables.key = PlanVector<kernels::FilterKey>(std::move(keys));
}

// Needles go to buckets by their first bytes: by the first three when that makes few
// enough buckets, else by fewer; by the first alone, in turn, when even that makes too many.
void add_buckets(kernels::FinderTables& tables) {
  // Below this many filter keys, comparing each key costs less than the table lookups.
  constexpr std::size_t fewest_keys = 4;
  const auto& needles = tables.needles;
  using Buckets = kernels::BucketTables;
  const std::size_t distances = std::min<std::size_t>(3, tables.shortest);
  if (tables.keys < fewest_keys) return;
  Buckets& buckets = tables.buckets.emplace_back();
  std::vector<std::size_t> bucket(needles.size());
  for (std::size_t length = distances;; --length) {
    std::vector<std::string> prefixes;
    for (std::size_t k = 0; k < needles.size(); ++k) {
      const std::string prefix(needles[k].view().substr(0, length));
      const auto found = std::find(prefixes.begin(), prefixes.end(), prefix);
      bucket[k] = static_cast<std::size_t>(found - prefixes.begin()) % Buckets::count;
      if (found == prefixes.end()) prefixes.push_back(prefix);
    }
    if (prefixes.size() <= Buckets::count || length == 1) break;
  }
  // Distances past the shortest needle let every byte through.
  for (std::size_t j = distances; j < 3; ++j) {
    buckets.low[j].fill(static_cast<char>(0xff));
    buckets.high[j].fill(static_cast<char>(0xff));
  }
  for (std::size_t k = 0; k < needles.size(); ++k) {
    const auto bit = static_cast<char>(1u << bucket[k]);
    for (std::size_t j = 0; j < distances; ++j) {
      const std::size_t byte = byte_of(needles[k][j]);
      buckets.low[j][byte & 15] = static_cast<char>(buckets.low[j][byte & 15] | bit);
      buckets.high[j][byte >> 4] = static_cast<char>(buckets.high[j][byte >> 4] | bit);
    }
    const std::uint64_t needle_bit = std::uint64_t{1} << k;
    if (needles[k].size() <= buckets.needles_with.size()) buckets.short_needles |= needle_bit;
    for (std::size_t j = 0; j < buckets.needles_with.size(); ++j) {
      if (j < needles[k].size()) {
        buckets.needles_with[j][byte_of(needles[k][j])] |= needle_bit;
      } else {
        for (auto& with : buckets.needles_with[j]) with |= needle_bit;
      }
    }
  }
}

}  // namespace

kernels::FinderTables finder_tables_for(std::vector<std::string> needles) {
  if (needles.empty() || needles.size() > kernels::max_needles) {
    throw std::invalid_argument("a literal search takes 1 to 64 needles");
  }
  kernels::FinderTables tables;
  tables.needles.reserve(needles.size());
  for (const std::string& needle : needles) tables.needles.emplace_back(needle);
  tables.shortest = tables.needles.front().size();
  for (const PlanText& needle : tables.needles) {
    tables.shortest = std::min(tables.shortest, needle.size());
    tables.longest = std::max(tables.longest, needle.size());
  }
  if (tables.shortest > 0) {
    add_needle_words(tables);
    add_filter_keys(tables);
    add_buckets(tables);
  }
  return tables;
}

LiteralFinder::LiteralFinder(std::string needle)
    : LiteralFinder(std::vector<std::string>{std::move(needle)}) {}

LiteralFinder::LiteralFinder(std::vector<std::string> needles)
    : tables_(finder_tables_for(std::move(needles))) {}

std::size_t LiteralFinder::find_all(std::string_view text, std::size_t from, Hit* hits,
                                    std::size_t capacity) const {
  const std::size_t shortest = tables_.shortest;
  // An empty needle stands for a pattern that never matches.
  if (capacity == 0 || shortest == 0 || from > text.size() || text.size() - from < shortest) {
    return 0;
  }
  const kernels::KernelTable& search = kernels::kernels();
  if (!tables_.buckets.empty() && search.find_by_buckets != nullptr) {
    return search.find_by_buckets(tables_, text, from, hits, capacity);
  }
  // A block from the last candidate position reads its width, plus the longest needle's
  // reach, past it: longest - shortest + width - 1 bytes past the text.
  if (tables_.longest - shortest + search.width - 1 <= padding) {
    return search.find_by_keys[kernels::key_filter_index(tables_.keys)](tables_, text, from, hits,
                                                                        capacity);
  }
  return search.find_one_by_one(tables_, text, from, hits, capacity);
}

}  // namespace babytalk
