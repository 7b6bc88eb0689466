#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_sets.hpp"
#include "rewrite/buffers/padding.hpp"
#include "rewrite/kernels/kernel_table.hpp"

namespace babytalk {
namespace {

std::vector<std::uint32_t> naive_events(std::string_view text, bool newlines) {
  std::vector<std::uint32_t> events;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' || c == '!' || c == '?' || (newlines && c == '\n')) {
      events.push_back(static_cast<std::uint32_t>(at));
    }
  }
  return events;
}

std::vector<std::uint32_t> found_events(std::string_view text, bool newlines) {
  const kernels::KernelTable& table = kernels::kernels();
  std::vector<std::uint32_t> events(text.size() + 4);
  const kernels::EventSearch search = newlines ? table.find_marks_and_newlines : table.find_marks;
  events.resize(search(text.data(), text.size(), events.data()));
  return events;
}

// The events and bytes that share a low half with one (or that a lookup by half bytes
// could take for one: a top bit set, a zero), at every place in and across windows; the
// padding after each text is full of events, which must not count.
using EventSearch = test::KernelSets;

TEST_P(EventSearch, FindsTheMarksAndTheNewlines) {
  const std::string alphabet =
      std::string(".!?\nab \x0e\x1e\x01\x0a\x8e\xae\xbf\x8a") + std::string(1, '\0') + "\xff\xa1";
  std::mt19937 generator(17);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 200; ++size) sizes.push_back(size);
  for (std::size_t size : {255, 256, 257, 1000, 4095, 4096}) sizes.push_back(size);
  for (const std::size_t size : sizes) {
    std::string buffer(size + padding, '.');
    for (std::size_t at = 0; at < size; ++at) buffer[at] = alphabet[pick(generator)];
    const std::string_view text(buffer.data(), size);
    for (const bool newlines : {false, true}) {
      ASSERT_EQ(found_events(text, newlines), naive_events(text, newlines))
          << "size " << size << (newlines ? ", with newlines" : "");
    }
  }
}

// A window full of events: every position is listed.
TEST_P(EventSearch, ListsEveryPlaceOfAFullWindow) {
  const std::string buffer = std::string(130, '\n') + std::string(padding, 'x');
  const std::string_view text(buffer.data(), 130);
  EXPECT_EQ(found_events(text, true), naive_events(text, true));
  EXPECT_TRUE(found_events(text, false).empty());
}

BABYTALK_FOR_EVERY_KERNEL_SET(EventSearch);

}  // namespace
}  // namespace babytalk
