// The memory the library holds for a long text: while the call runs, at most twice the
// text (its rewrite included), and after it, no more than 1 MiB. Every allocation of the
// process is counted here, so this is an executable of its own; the counts are of the
// library's own bytes, whatever the machine.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "rewrite/rewrite.hpp"
#include "text_cases.hpp"

namespace {

std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  live_bytes += malloc_usable_size(block);
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  return block;
}
void operator delete(void* block) noexcept {
  if (block != nullptr) live_bytes -= malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

namespace babytalk {
namespace {

constexpr std::size_t mib = 1024 * 1024;

// The heap's growth since it was made: now, and at its peak.
class HeapGrowth {
 public:
  HeapGrowth() : base_(live_bytes) { peak_bytes = live_bytes; }
  std::size_t now() const { return live_bytes > base_ ? live_bytes - base_ : 0; }
  std::size_t peak() const { return peak_bytes - base_; }

 private:
  std::size_t base_;
};

void report(const std::string& what, const HeapGrowth& growth, std::size_t size) {
  std::cout << "[ heap ] " << what << ": peak " << growth.peak() << " bytes ("
            << static_cast<double>(growth.peak()) / static_cast<double>(size) << " x the text), "
            << growth.now() << " kept\n";
}

struct Text {
  const char* what;
  std::string unit;
};

// English-like text with split points everywhere, and text of the rows' letters and
// spaces only, which has none and is streamed. Each rewrite is no longer than the text.
const Text texts[] = {{"with split points", "Hi, thank you, this is the love; "},
                      {"without a split point", "thank you there are nanove "}};
constexpr std::size_t sizes[] = {mib, 16 * mib};

TEST(Memory, RewriteTextHoldsTwiceTheTextAtMostAndKeepsNothingOfIt) {
  for (const Text& text : texts) {
    for (const std::size_t size : sizes) {
      for (const bool skip_endings : {false, true}) {
        std::string input = test::repeated_to(text.unit, size);
        const std::string what = std::string(text.what) + ", " + std::to_string(size / mib) +
                                 " MiB, endings " + (skip_endings ? "off" : "on");
        const HeapGrowth growth;
        {
          const std::string out = rewrite_text(std::move(input), false, skip_endings);
          EXPECT_LE(out.size(), size + size / 16) << what;
        }
        report(what, growth, size);
        EXPECT_LE(growth.peak(), 2 * size) << what;
        EXPECT_LE(growth.now(), mib) << what << ": kept after the call";
      }
    }
  }
}

TEST(Memory, ALineRewriterHoldsAWholeTextsRewriteOnlyUntilTheNextCall) {
  for (const Text& text : texts) {
    for (const std::size_t size : sizes) {
      for (const bool skip_endings : {false, true}) {
        const std::string input = test::repeated_to(text.unit, size);
        const std::string what = std::string(text.what) + ", " + std::to_string(size / mib) +
                                 " MiB, endings " + (skip_endings ? "off" : "on");
        LineRewriter lines(false, skip_endings);
        const HeapGrowth growth;
        EXPECT_LE(lines.rewrite_whole(input).size(), size + size / 16) << what;
        EXPECT_LE(growth.peak(), 2 * size) << what;
        // The rewrite just handed back, in room made for one an eighth longer than the
        // text, and little more.
        EXPECT_LE(growth.now(), size + size / 8 + mib) << what << ": after the call";
        EXPECT_EQ(lines.rewrite_whole("no love").substr(0, 7), "nyo wuv") << what;
        report(what + ", then a short text", growth, size);
        EXPECT_LE(growth.now(), mib) << what << ": after the next call";
      }
    }
  }
}

}  // namespace
}  // namespace babytalk
