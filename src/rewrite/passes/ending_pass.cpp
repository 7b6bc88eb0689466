// The ending pass: a space and a random ending before every sentence mark, found 64
// bytes at a time, and the end-of-text ending. Internal to the engine.
// Tested by: tests/rewrite/rewrite_test.cpp, differential_test.cpp, line_rewriter_test.cpp;
// fuzz/fuzz_rewrite.cpp.
#include "rewrite/passes/ending_pass.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rewrite/kernels/kernel_table.hpp"
#include "rewrite/passes/ending_draws.hpp"
#include "rewrite/plans/compiled_rule.hpp"
#include "rewrite/rule_texts.hpp"

namespace babytalk {
namespace {

// A space and an ending: what goes before a mark and at the end of a text. Kept joined
// so that each costs one append, and also in blocks of `stride` bytes (the longest rounded
// up to whole 16-byte moves) that the ending pass's writes move whole: one move for the
// shipped endings. After the endings comes an empty entry, `none`, for an event that takes
// no ending.
// Made from the endings' constant texts, so that they are ready before main.
struct SpacedEndings {
  // Any number of endings draws as one does: rand() % endings.size(). The index of one,
  // and `none`, must fit a byte.
  static_assert(!endings.empty() && endings.size() <= 255, "1 to 255 endings");
  static constexpr std::size_t none = ending_texts.size();
  static constexpr std::size_t move = kernels::EventWrites::move;
  std::array<std::string, ending_texts.size() + 1> texts;
  std::array<std::size_t, ending_texts.size() + 1> sizes{};
  std::size_t longest = 0;
  std::size_t stride = move;
  std::vector<char> blocks;

  SpacedEndings() {
    for (std::size_t k = 0; k < ending_texts.size(); ++k) {
      texts[k] = ' ' + std::string(ending_texts[k]);
      sizes[k] = texts[k].size();
      longest = std::max(longest, sizes[k]);
    }
    stride = std::max(move, (longest + move - 1) / move * move);
    blocks.resize(texts.size() * stride);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      std::memcpy(blocks.data() + k * stride, texts[k].data(), texts[k].size());
    }
  }
};

const SpacedEndings& spaced_endings() {
  static const SpacedEndings spaced;
  return spaced;
}

// The generator that this thread's endings come from, when not rand(): see DrawsFrom.
thread_local EndingDraws* private_draws = nullptr;

// One draw, from rand() or from draws: the index of the next ending.
std::size_t draw_ending(EndingDraws* draws) {
  const int value = draws != nullptr ? draws->draw() : std::rand();
  return static_cast<std::size_t>(value) % ending_texts.size();
}

// The same from the generator in scope.
std::size_t draw_ending() {
  return draw_ending(private_draws);
}

// The bytes that end a sentence, by byte.
constexpr std::array<bool, 256> mark_bytes = [] {
  std::array<bool, 256> marks{};
  for (const char mark : {'.', '!', '?'}) marks[static_cast<unsigned char>(mark)] = true;
  return marks;
}();

// Draws the endings of the count events at events (positions from base), in text order:
// `none` for a '\n' that takes none, which with lines is one after a mark (whose line has
// had its ending before the mark). An empty line ends right after the '\n' before it.
template <bool lines, class Draw>
void draw_endings(const char* text, std::size_t base, const std::uint32_t* events,
                  std::size_t count, std::uint8_t* drawn, Draw draw) {
  const auto ending = [&draw] {
    return static_cast<std::uint8_t>(static_cast<std::size_t>(draw()) % ending_texts.size());
  };
  std::size_t i = 0;
  // An event at the text's first byte has no byte before it, and takes an ending.
  if (base == 0 && count > 0 && events[0] == 0) drawn[i++] = ending();
  for (; i < count; ++i) {
    const std::size_t event = base + events[i];
    // Taken without a branch on which byte the event is.
    const bool takes = !lines || ((text[event] != '\n') |
                                  !mark_bytes[static_cast<unsigned char>(text[event - 1])]);
    drawn[i] = takes ? ending() : static_cast<std::uint8_t>(SpacedEndings::none);
  }
}

// Writes the ending pass over text to out from `written` on, and returns where it ends:
// an ending before every mark and, with lines (text being whole lines, each ended by
// '\n'), each line's end-of-text ending before its '\n', whose end in out then goes to
// line_ends. Without lines the text's own end-of-text ending is left to the caller. The
// text must have the padding after it. The marks and newlines of a stretch of text are
// found first, and their endings drawn; then the kernel's writes copy the gap before each
// (a fixed number of whole blocks when it is at most short_gap bytes long, as most are,
// else by memcpy), its ending and the byte itself. out only grows, and is kept long
// enough for the block moves' overrun: what lies past the end returned is left over, so
// that a buffer reused for many texts is not cleared for each.
template <bool lines>
std::size_t write_with_endings(std::string_view text, std::string& out, std::size_t written,
                               std::vector<std::size_t>* line_ends) {
  constexpr std::size_t stretch = 4096;
  const SpacedEndings& spaced = spaced_endings();
  const std::size_t most_per_event = short_gap + spaced.stride + 1;
  const kernels::KernelTable& kernel = kernels::kernels();
  const auto events_from = [&](std::size_t at, std::uint32_t* events) {
    const kernels::EventSearch find = lines ? kernel.find_marks_and_newlines : kernel.find_marks;
    return find(text.data() + at, std::min(stretch, text.size() - at), events);
  };
  std::array<std::uint32_t, stretch + 4> events;
  static_assert(SpacedEndings::none <= 255, "an ending's index fits in a byte");
  std::array<std::uint8_t, stretch + 4> drawn;
  std::array<const char*, lines ? stretch : 0> ends;
  std::size_t count = events_from(0, events.data());
  // Most short texts have no mark at all (a batch of lines always has its newlines).
  if (count == 0 && text.size() <= stretch) {
    out.replace(written, std::string::npos, text);
    return written + text.size();
  }
  const auto make_room = [&](std::size_t bytes) {
    if (out.size() - written >= bytes) return;
    // Room reserved already, as for the parts of a long text appended one by one, is
    // taken as it is needed: growing by half would move what is written.
    if (written + bytes <= out.capacity()) {
      out.resize(written + bytes);
    } else {
      grow_buffer(out, written + bytes);
    }
  };
  // A first guess that holds an ending every 64 bytes; denser events grow it.
  make_room(text.size() + text.size() / 16 + most_per_event);
  const char* data = text.data();
  EndingDraws* const draws = private_draws;
  kernels::EventWrites writes{.text = data,
                              .from = 0,
                              .base = 0,
                              .events = events.data(),
                              .endings = drawn.data(),
                              .count = 0,
                              .ending_blocks = spaced.blocks.data(),
                              .ending_stride = spaced.stride,
                              .ending_sizes = spaced.sizes.data(),
                              .line_ends = lines ? ends.data() : nullptr};
  for (std::size_t stretch_at = 0; stretch_at < text.size(); stretch_at += stretch) {
    if (stretch_at > 0) count = events_from(stretch_at, events.data());
    // The stretch's endings are drawn, in text order, before any of it is written: with
    // rand(), each draw takes the generator's lock, whose atomic instructions wait until
    // every pending store is done, and here few are pending.
    if (draws != nullptr) {
      draw_endings<lines>(data, stretch_at, events.data(), count, drawn.data(),
                          [draws] { return draws->draw(); });
    } else {
      draw_endings<lines>(data, stretch_at, events.data(), count, drawn.data(), std::rand);
    }
    if (count == 0) continue;
    // Room for the stretch once: its text up to its last event, an ending before each
    // event, and the overrun of the last block moves.
    const std::size_t last_event = stretch_at + events[count - 1];
    make_room(last_event + 1 - writes.from + count * spaced.longest + most_per_event);
    writes.base = stretch_at;
    writes.count = count;
    const kernels::EventsWritten done = kernel.write_events(writes, out.data() + written);
    written = static_cast<std::size_t>(done.end - out.data());
    writes.from = last_event + 1;
    if constexpr (lines) {
      const std::size_t had = line_ends->size();
      line_ends->resize(had + done.line_ends);
      const char* const begin = out.data();
      std::transform(ends.data(), ends.data() + done.line_ends, line_ends->data() + had,
                     [begin](const char* end) { return static_cast<std::size_t>(end - begin); });
    }
  }
  const std::size_t rest = text.size() - writes.from;
  make_room(rest + SpacedEndings::move);
  copy_with_overrun(out.data() + written, data + writes.from, rest);
  return written + rest;
}

}  // namespace

DrawsFrom::DrawsFrom(EndingDraws* draws) : previous_(private_draws) {
  private_draws = draws;
}

DrawsFrom::~DrawsFrom() {
  private_draws = previous_;
}

std::size_t longest_spaced_ending() {
  return spaced_endings().longest;
}

const std::string& random_spaced_ending() {
  return spaced_endings().texts[draw_ending()];
}

void append_with_mark_endings(PaddedText text, std::string& out) {
  out.resize(write_with_endings<false>(text, out, out.size(), nullptr));
}

void append_end_ending(std::string& out) {
  out += random_spaced_ending();
}

std::size_t write_lines_with_endings(PaddedText lines, std::string& out,
                                     std::vector<std::size_t>& line_ends) {
  return write_with_endings<true>(lines, out, 0, &line_ends);
}

}  // namespace babytalk
