#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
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

// Spaced endings laid out as the ending pass lays them out for the kernel: each in a
// block of `stride` bytes, then the empty one.
struct EndingBlocks {
  std::vector<std::string> texts;
  std::size_t stride = kernels::EventWrites::move;
  std::vector<char> blocks;
  std::vector<std::size_t> sizes;

  explicit EndingBlocks(std::vector<std::string> spaced) : texts(std::move(spaced)) {
    texts.emplace_back();
    for (const std::string& text : texts) {
      while (stride < text.size()) stride += kernels::EventWrites::move;
    }
    blocks.assign(texts.size() * stride, '#');
    for (std::size_t k = 0; k < texts.size(); ++k) {
      std::copy(texts[k].begin(), texts[k].end(), blocks.begin() + static_cast<long>(k * stride));
      sizes.push_back(texts[k].size());
    }
  }
};

struct Written {
  std::string out;
  std::vector<std::size_t> line_ends;
};

// What the writes must give: text from `from` with each event's ending before it, and
// where each '\n' written ends.
Written naive_writes(std::string_view text, std::size_t from, const std::vector<std::uint32_t>& at,
                     const std::vector<std::uint8_t>& endings, const EndingBlocks& table) {
  Written written;
  for (std::size_t i = 0; i < at.size(); ++i) {
    written.out.append(text.substr(from, at[i] - from));
    written.out += table.texts[endings[i]];
    written.out += text[at[i]];
    if (text[at[i]] == '\n') written.line_ends.push_back(written.out.size());
    from = at[i] + 1;
  }
  return written;
}

// The writes of one stretch, whose events lie after base, into a buffer with just the room
// the writes ask for, full of bytes they must overwrite.
Written kernel_writes(std::string_view text, std::size_t from, std::size_t base,
                      const std::vector<std::uint32_t>& at,
                      const std::vector<std::uint8_t>& endings, const EndingBlocks& table,
                      bool lines) {
  std::vector<std::uint32_t> events;
  std::size_t room = short_gap + table.stride + 1;
  for (std::size_t i = 0; i < at.size(); ++i) {
    events.push_back(static_cast<std::uint32_t>(at[i] - base));
    room += (at[i] - (i == 0 ? from : at[i - 1] + 1)) + table.sizes[endings[i]] + 1;
  }
  std::string out(room, '~');
  std::vector<const char*> line_ends(at.size());
  const kernels::EventWrites writes{.text = text.data(),
                                    .from = from,
                                    .base = base,
                                    .events = events.data(),
                                    .endings = endings.data(),
                                    .count = events.size(),
                                    .ending_blocks = table.blocks.data(),
                                    .ending_stride = table.stride,
                                    .ending_sizes = table.sizes.data(),
                                    .line_ends = lines ? line_ends.data() : nullptr};
  const kernels::EventsWritten done = kernels::kernels().write_events(writes, out.data());
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < done.line_ends; ++i) {
    ends.push_back(static_cast<std::size_t>(line_ends[i] - out.data()));
  }
  out.resize(static_cast<std::size_t>(done.end - out.data()));
  return {out, ends};
}

// Gaps of every length around the block moves' sizes (a block, the fixed moves, the
// longest fixed copy and past it), events next to each other and at the first byte, with
// the shipped endings' one-move blocks and with endings longer than one move, with and
// without the line ends; the text's padding and the room past the written end hold bytes
// that must not show.
using EventWrites = test::KernelSets;

TEST_P(EventWrites, WriteEveryGapEndingAndByte) {
  const EndingBlocks tables[] = {EndingBlocks({" uwu", " owo", " >_<", " :3", " rawr x3"}),
                                 EndingBlocks({" a", std::string(1, ' ') + std::string(16, 'b'),
                                               std::string(1, ' ') + std::string(40, 'c'), " "})};
  const std::size_t gaps[] = {0,  1,  15,  16,  17,  31,  32,  33,  63,
                              64, 65, 127, 128, 129, 200, 300, 1000};
  std::mt19937 generator(29);
  std::uniform_int_distribution<std::size_t> pick_gap(0, std::size(gaps) - 1);
  std::uniform_int_distribution<int> pick_byte(0, 3);
  for (const EndingBlocks& table : tables) {
    std::uniform_int_distribution<std::size_t> pick_ending(0, table.texts.size() - 1);
    for (int round = 0; round < 40; ++round) {
      std::string buffer;
      std::vector<std::uint32_t> at;
      std::vector<std::uint8_t> endings;
      const std::size_t from = round % 3 == 0 ? 0 : 1 + pick_gap(generator);
      buffer.assign(from, 'f');
      for (int i = 0; i < 30; ++i) {
        buffer.append(gaps[pick_gap(generator)], 'g');
        at.push_back(static_cast<std::uint32_t>(buffer.size()));
        buffer += ".!\n?"[pick_byte(generator)];
        endings.push_back(static_cast<std::uint8_t>(pick_ending(generator)));
      }
      const std::size_t size = buffer.size();
      buffer.append(padding, '\n');
      const std::string_view text(buffer.data(), size);
      const std::size_t base = std::min<std::size_t>(from, at.front());
      const Written expected = naive_writes(text, from, at, endings, table);
      for (const bool lines : {false, true}) {
        const Written written = kernel_writes(text, from, base, at, endings, table, lines);
        ASSERT_EQ(written.out, expected.out) << "round " << round << ", stride " << table.stride;
        EXPECT_EQ(written.line_ends, lines ? expected.line_ends : std::vector<std::size_t>{})
            << "round " << round;
      }
    }
  }
}

BABYTALK_FOR_EVERY_KERNEL_SET(EventWrites);

}  // namespace
}  // namespace babytalk
