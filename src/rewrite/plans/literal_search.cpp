#include "rewrite/plans/literal_search.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "rewrite/kernels/bit_positions.hpp"

#if defined(__SSE2__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace babytalk {
namespace {

constexpr std::size_t no_needle = LiteralFinder::max_needles;

std::size_t byte_of(char c) {
  return static_cast<unsigned char>(c);
}

// The needle, listed first, that occurs at `at`, or no_needle.
inline std::size_t needle_at(const std::string* needles, std::size_t count, std::string_view text,
                             std::size_t at) {
  const char* data = text.data() + at;
  const std::size_t left = text.size() - at;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& needle = needles[k];
    if (left >= needle.size() && data[0] == needle[0] &&
        std::memcmp(data, needle.data(), needle.size()) == 0) {
      return k;
    }
  }
  return no_needle;
}

// Filter loops are unrolled for up to this many keys.
constexpr std::size_t unrolled_keys = 4;

// Widths of the vector steps, in positions.
constexpr std::size_t sse2_width = 16;
constexpr std::size_t avx2_width = 64;

// The step loop shared by both vector widths. MASK_AT(step) gives the candidates among
// the WIDTH positions from step; NEEDLE_AT(at, step) the needle that occurs at `at`.
#define BABYTALK_FINDER_STEPS(WIDTH, MASK_AT, NEEDLE_AT)                             \
  const std::size_t end = text.size() - shortest + 1;                                \
  std::size_t count = 0;                                                             \
  for (std::size_t step = from; step < end; step += (WIDTH)) {                       \
    std::uint64_t mask = MASK_AT(step);                                              \
    if (end - step < (WIDTH)) mask &= (std::uint64_t{1} << (end - step)) - 1;        \
    for (; mask != 0; mask &= mask - 1) {                                            \
      const std::size_t at = step + static_cast<std::size_t>(__builtin_ctzll(mask)); \
      const std::size_t k = NEEDLE_AT(at, step);                                     \
      if (k == no_needle) continue;                                                  \
      hits[count++] = {at, k};                                                       \
      if (count == capacity) return count;                                           \
    }                                                                                \
  }                                                                                  \
  return count;

#if defined(__SSE2__)

using Filter = LiteralFinder::Filter;
using Hit = LiteralFinder::Hit;

// Whether needle k occurs at `at`: one 16-byte comparison for a needle of up to 16 bytes;
// the text is followed by the padding, so the load may run past its end.
inline bool occurs_at(const Filter& filter, const std::string* needles, std::size_t k,
                      std::string_view text, std::size_t at) {
  if (text[at] != filter.needle[k].block[0]) return false;
  if (filter.needle[k].block_mask == 0) return needle_at(needles + k, 1, text, at) == 0;
  const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
  const __m128i expected =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(filter.needle[k].block.data()));
  const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(got, expected)));
  return (equal & filter.needle[k].block_mask) == filter.needle[k].block_mask &&
         text.size() - at >= filter.needle[k].size;
}

// The needle, listed first, that occurs at `at`, or no_needle.
inline std::size_t needle_at_sse2(const Filter& filter, const std::string* needles,
                                  std::string_view text, std::size_t at) {
  for (std::size_t k = 0; k < filter.needle.size(); ++k) {
    if (occurs_at(filter, needles, k, text, at)) return k;
  }
  return no_needle;
}

template <std::size_t N>
std::size_t find_sse2(const Filter& filter, const std::string* needles, std::size_t shortest,
                      std::string_view text, std::size_t from, Hit* hits, std::size_t capacity) {
  const char* data = text.data();
  __m128i first[N];
  __m128i second[N];
  __m128i last[N];
  for (std::size_t k = 0; k < N; ++k) {
    first[k] = _mm_set1_epi8(filter.key[k].first);
    second[k] = _mm_set1_epi8(filter.key[k].second);
    last[k] = _mm_set1_epi8(filter.key[k].last);
  }
  const auto load = [data](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  };
  const auto mask_at = [&](std::size_t at) {
    const __m128i head = load(at);
    __m128i any = _mm_setzero_si128();
    for (std::size_t k = 0; k < N; ++k) {
      const __m128i both =
          _mm_and_si128(_mm_cmpeq_epi8(head, first[k]),
                        _mm_cmpeq_epi8(load(at + filter.key[k].second_at), second[k]));
      any = _mm_or_si128(
          any, _mm_and_si128(both, _mm_cmpeq_epi8(load(at + filter.key[k].last_at), last[k])));
    }
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(any))};
  };
  const auto which = [&](std::size_t at, std::size_t) {
    return needle_at_sse2(filter, needles, text, at);
  };
  BABYTALK_FINDER_STEPS(sse2_width, mask_at, which)
}

// 32 positions from at: the candidates of every needle.
template <std::size_t N>
__attribute__((target("avx2"))) inline std::uint32_t candidates_avx2(const char* at,
                                                                     const Filter& filter,
                                                                     const __m256i (&first)[N],
                                                                     const __m256i (&second)[N],
                                                                     const __m256i (&last)[N]) {
  const auto load = [at](std::size_t offset) __attribute__((target("avx2"))) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset));
  };
  const __m256i head = load(0);
  __m256i any = _mm256_setzero_si256();
  for (std::size_t k = 0; k < N; ++k) {
    const __m256i both =
        _mm256_and_si256(_mm256_cmpeq_epi8(head, first[k]),
                         _mm256_cmpeq_epi8(load(filter.key[k].second_at), second[k]));
    any = _mm256_or_si256(
        any, _mm256_and_si256(both, _mm256_cmpeq_epi8(load(filter.key[k].last_at), last[k])));
  }
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
}

template <std::size_t N>
__attribute__((target("avx2"))) std::size_t find_avx2(const Filter& filter,
                                                      const std::string* needles,
                                                      std::size_t shortest, std::string_view text,
                                                      std::size_t from, Hit* hits,
                                                      std::size_t capacity) {
  const char* data = text.data();
  __m256i first[N];
  __m256i second[N];
  __m256i last[N];
  for (std::size_t k = 0; k < N; ++k) {
    first[k] = _mm256_set1_epi8(filter.key[k].first);
    second[k] = _mm256_set1_epi8(filter.key[k].second);
    last[k] = _mm256_set1_epi8(filter.key[k].last);
  }
  // Two 32-byte blocks per step, so that a text without the needles costs a few
  // instructions per 64 bytes.
  const auto mask_at = [&](std::size_t at) __attribute__((target("avx2"))) {
    std::uint64_t mask = candidates_avx2<N>(data + at, filter, first, second, last);
    if (text.size() - at > 32) {
      mask |= std::uint64_t{candidates_avx2<N>(data + at + 32, filter, first, second, last)} << 32;
    }
    return mask;
  };
  const auto which = [&](std::size_t at, std::size_t) __attribute__((target("avx2"))) {
    return needle_at_sse2(filter, needles, text, at);
  };
  BABYTALK_FINDER_STEPS(avx2_width, mask_at, which)
}

using Buckets = LiteralFinder::Buckets;

// The buckets that may have a needle at each of the 32 positions from p.
__attribute__((target("avx2"))) inline __m256i bucket_bits_avx2(const char* p,
                                                                const __m256i (&low)[3],
                                                                const __m256i (&high)[3]) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i bits = _mm256_set1_epi8(-1);
  for (std::size_t j = 0; j < 3; ++j) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j));
    const __m256i low_half = _mm256_and_si256(bytes, nibble);
    const __m256i high_half = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    bits = _mm256_and_si256(bits, _mm256_and_si256(_mm256_shuffle_epi8(low[j], low_half),
                                                   _mm256_shuffle_epi8(high[j], high_half)));
  }
  return bits;
}

// The needle, listed first, that occurs at a candidate position of the bucket filter.
inline std::size_t bucket_needle_at(const Filter& filter, const Buckets& buckets,
                                    const std::string* needles, std::string_view text,
                                    std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
  // Past the end of a short text these read the padding: the length is checked below.
  std::uint32_t candidates = buckets.needles_with[0][bytes[0]] & buckets.needles_with[1][bytes[1]] &
                             buckets.needles_with[2][bytes[2]] & buckets.needles_with[3][bytes[3]];
  // Lowest bit first: the needle listed first. The tables have compared every byte of a
  // needle of up to four bytes already; only its length is left to check, and with four
  // bytes left any such needle fits.
  const std::uint32_t first = candidates & (0u - candidates);
  if ((first & buckets.short_needles) != 0 && text.size() - at >= buckets.needles_with.size()) {
    return static_cast<std::size_t>(__builtin_ctz(candidates));
  }
  for (; candidates != 0; candidates &= candidates - 1) {
    const auto k = static_cast<std::size_t>(__builtin_ctz(candidates));
    const std::size_t size = filter.needle[k].size;
    if (size <= buckets.needles_with.size() ? text.size() - at >= size
                                            : occurs_at(filter, needles, k, text, at)) {
      return k;
    }
  }
  return no_needle;
}

__attribute__((target("avx2"))) std::size_t find_buckets_avx2(
    const Filter& filter, const Buckets& buckets, const std::string* needles, std::size_t shortest,
    std::string_view text, std::size_t from, Hit* hits, std::size_t capacity) {
  const char* data = text.data();
  __m256i low[3];
  __m256i high[3];
  for (std::size_t j = 0; j < 3; ++j) {
    low[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(buckets.low[j].data())));
    high[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(buckets.high[j].data())));
  }
  const auto mask_at = [&](std::size_t at) __attribute__((target("avx2"))) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i head = bucket_bits_avx2(data + at, low, high);
    const __m256i tail = text.size() - at > 32 ? bucket_bits_avx2(data + at + 32, low, high) : zero;
    const auto empty_head =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(head, zero)));
    const auto empty_tail =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(tail, zero)));
    return ~(std::uint64_t{empty_tail} << 32 | empty_head);
  };
  // The candidates of a stretch are listed first and then checked one by one, so that
  // how many each step has costs no branch.
  constexpr std::size_t stretch = 1024;
  std::array<std::uint32_t, stretch + 4> candidates;
  const std::size_t end = text.size() - shortest + 1;
  std::size_t count = 0;
  for (std::size_t stretch_at = from; stretch_at < end; stretch_at += stretch) {
    const std::size_t stretch_end = std::min(end, stretch_at + stretch);
    std::size_t listed = 0;
    for (std::size_t step = stretch_at; step < stretch_end; step += avx2_width) {
      std::uint64_t mask = mask_at(step);
      if (stretch_end - step < avx2_width) mask &= (std::uint64_t{1} << (stretch_end - step)) - 1;
      listed += positions_of(mask, static_cast<std::uint32_t>(step - stretch_at),
                             candidates.data() + listed);
    }
    for (std::size_t i = 0; i < listed; ++i) {
      const std::size_t at = stretch_at + candidates[i];
      const std::size_t k = bucket_needle_at(filter, buckets, needles, text, at);
      if (k == no_needle) continue;
      hits[count++] = {at, k};
      if (count == capacity) return count;
    }
  }
  return count;
}

using Search = std::size_t (*)(const Filter&, const std::string*, std::size_t, std::string_view,
                               std::size_t, Hit*, std::size_t);

// The searches with their filter loops unrolled for 1 to unrolled_keys keys, and for
// max_needles keys, which serves any larger count: its keys are padded with repeats.
template <std::size_t... counts>
constexpr std::array<Search, sizeof...(counts) + 1> sse2_searches(std::index_sequence<counts...>) {
  return {&find_sse2<counts + 1>..., &find_sse2<LiteralFinder::max_needles>};
}
template <std::size_t... counts>
constexpr std::array<Search, sizeof...(counts) + 1> avx2_searches(std::index_sequence<counts...>) {
  return {&find_avx2<counts + 1>..., &find_avx2<LiteralFinder::max_needles>};
}
constexpr auto sse2_search = sse2_searches(std::make_index_sequence<unrolled_keys>());
constexpr auto avx2_search = avx2_searches(std::make_index_sequence<unrolled_keys>());

// The search of `keys` filter keys in table.
Search search_for(const std::array<Search, unrolled_keys + 1>& table, std::size_t keys) {
  return table[std::min(keys, unrolled_keys + 1) - 1];
}

#endif

}  // namespace

LiteralFinder::LiteralFinder(std::string needle)
    : LiteralFinder(std::vector<std::string>{std::move(needle)}) {}

LiteralFinder::LiteralFinder(std::vector<std::string> needles) : needles_(std::move(needles)) {
  if (needles_.empty() || needles_.size() > max_needles) {
    throw std::invalid_argument("a literal search takes 1 to 16 needles");
  }
  shortest_ = needles_.front().size();
  filter_.needle.resize(needles_.size());
  for (std::size_t k = 0; k < needles_.size(); ++k) {
    const std::string& needle = needles_[k];
    shortest_ = std::min(shortest_, needle.size());
    longest_ = std::max(longest_, needle.size());
    Needle& stored = filter_.needle[k];
    stored = {{}, 0, needle.size()};
    // A longer needle keeps only its first bytes here and is compared with memcmp.
    const std::size_t in_block = std::min(needle.size(), stored.block.size());
    std::memcpy(stored.block.data(), needle.data(), in_block);
    if (needle.size() == in_block) stored.block_mask = (std::uint32_t{1} << in_block) - 1;
  }
  // A step from the last candidate position reads its width, plus the longest needle's
  // reach, past it: longest - shortest + width - 1 bytes past the text.
  sse2_steps_ = longest_ - shortest_ + sse2_width - 1 <= padding;
  avx2_steps_ = longest_ - shortest_ + avx2_width - 1 <= padding;
  if (shortest_ > 0) {
    add_filter_keys();
    add_buckets();
  }
}

// One needle is filtered on its first, second and last byte, the last being the most
// telling for a long needle. Several are filtered on their first three bytes, so that
// needles that begin alike (such as "your" and "you're") share one filter key.
void LiteralFinder::add_filter_keys() {
  const auto key_of = [this](const std::string& needle) {
    const std::size_t second_at = std::min<std::size_t>(1, needle.size() - 1);
    const std::size_t last_at =
        needles_.size() == 1 ? needle.size() - 1 : std::min<std::size_t>(2, needle.size() - 1);
    return Key{needle[0], needle[second_at], needle[last_at], static_cast<std::uint32_t>(second_at),
               static_cast<std::uint32_t>(last_at)};
  };
  const auto same = [](const Key& a, const Key& b) {
    return a.first == b.first && a.second == b.second && a.last == b.last &&
           a.second_at == b.second_at && a.last_at == b.last_at;
  };
  // Past the unrolled counts the loops run over max_needles keys: repeats add nothing.
  filter_.key.reserve(needles_.size() > unrolled_keys ? max_needles : needles_.size());
  for (const std::string& needle : needles_) {
    const Key key = key_of(needle);
    const auto found = std::find_if(filter_.key.begin(), filter_.key.end(),
                                    [&](const Key& other) { return same(key, other); });
    if (found == filter_.key.end()) filter_.key.push_back(key);
  }
  filter_.keys = filter_.key.size();
  if (filter_.keys > unrolled_keys) filter_.key.resize(max_needles, filter_.key.front());
}

// Needles go to buckets by their first bytes: by the first three when that makes few
// enough buckets, else by fewer; by the first alone, in turn, when even that makes too many.
void LiteralFinder::add_buckets() {
  // Below this many filter keys, comparing each key costs less than the table lookups.
  constexpr std::size_t fewest_keys = 4;
  const std::size_t distances = std::min<std::size_t>(3, shortest_);
  if (filter_.keys < fewest_keys) return;
  auto made = std::make_shared<Buckets>();
  Buckets& buckets = *made;
  std::vector<std::size_t> bucket(needles_.size());
  for (std::size_t length = distances;; --length) {
    std::vector<std::string> prefixes;
    for (std::size_t k = 0; k < needles_.size(); ++k) {
      const std::string prefix = needles_[k].substr(0, length);
      const auto found = std::find(prefixes.begin(), prefixes.end(), prefix);
      bucket[k] = static_cast<std::size_t>(found - prefixes.begin()) % Buckets::count;
      if (found == prefixes.end()) prefixes.push_back(prefix);
    }
    if (prefixes.size() <= Buckets::count || length == 1) break;
  }
  // Distances past the shortest needle let every byte through.
  for (std::size_t j = distances; j < 3; ++j) {
    buckets.low[j].fill(0xff);
    buckets.high[j].fill(0xff);
  }
  for (std::size_t k = 0; k < needles_.size(); ++k) {
    const auto bit = static_cast<std::uint8_t>(1u << bucket[k]);
    for (std::size_t j = 0; j < distances; ++j) {
      const std::size_t byte = byte_of(needles_[k][j]);
      buckets.low[j][byte & 15] |= bit;
      buckets.high[j][byte >> 4] |= bit;
    }
    const auto needle_bit = static_cast<std::uint16_t>(1u << k);
    if (needles_[k].size() <= buckets.needles_with.size()) buckets.short_needles |= needle_bit;
    for (std::size_t j = 0; j < buckets.needles_with.size(); ++j) {
      if (j < needles_[k].size()) {
        buckets.needles_with[j][byte_of(needles_[k][j])] |= needle_bit;
      } else {
        for (auto& needles : buckets.needles_with[j]) needles |= needle_bit;
      }
    }
  }
  // A step reads 66 bytes from a candidate position at most, within the padding.
  buckets_ = std::move(made);
}

#if defined(__SSE2__)
// Asks the processor directly, with the three cpuid leaves this needs, instead of having
// the runtime read every feature leaf at start-up.
bool processor_has_avx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || eax < 7) return false;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  constexpr unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((ecx & (osxsave | avx)) != (osxsave | avx)) return false;
  // The system must save the SSE and AVX register state (XCR0 bits 1 and 2).
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6u) != 6u) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned avx2 = 1u << 5;
  return (ebx & avx2) != 0;
}
#endif

std::size_t LiteralFinder::find_all(std::string_view text, std::size_t from, Hit* hits,
                                    std::size_t capacity) const {
  // An empty needle stands for a pattern that never matches.
  if (capacity == 0 || shortest_ == 0 || from > text.size() || text.size() - from < shortest_) {
    return 0;
  }
#if defined(__SSE2__)
  if (buckets_ && cpu_has_avx2()) {
    return find_buckets_avx2(filter_, *buckets_, needles_.data(), shortest_, text, from, hits,
                             capacity);
  }
  if (cpu_has_avx2() && avx2_steps_) {
    return search_for(avx2_search, filter_.keys)(filter_, needles_.data(), shortest_, text, from,
                                                 hits, capacity);
  }
  if (sse2_steps_) {
    return search_for(sse2_search, filter_.keys)(filter_, needles_.data(), shortest_, text, from,
                                                 hits, capacity);
  }
#endif
  return find_all_scalar(text, from, hits, capacity);
}

std::size_t LiteralFinder::find_all_scalar(std::string_view text, std::size_t from, Hit* hits,
                                           std::size_t capacity) const {
  std::size_t count = 0;
  for (std::size_t at = from; at + shortest_ <= text.size(); ++at) {
    const std::size_t k = needle_at(needles_.data(), needles_.size(), text, at);
    if (k == no_needle) continue;
    hits[count++] = {at, k};
    if (count == capacity) break;
  }
  return count;
}

}  // namespace babytalk
