// The line policy: which way each line read goes through the rewriter. Short lines are
// rewritten together in batches; a line that grows past 1 MiB without its '\n' is cut at
// a split point, or streamed when it has none, so that it is never held whole.
// Tested by: tests/rewrite/line_rewriter_test.cpp, memory_test.cpp, thread_test.cpp;
// tests/driver/driver_test.cpp; tests/cli/line_mode_test.cpp; tests/stress/stress_test.cpp.
#include <string.h>  // memrchr

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rewrite/buffers/padded_text.hpp"
#include "rewrite/lines/rewriter.hpp"
#include "rewrite/passes/ending_draws.hpp"
#include "rewrite/passes/ending_pass.hpp"
#include "rewrite/rewrite.hpp"

namespace babytalk {
namespace {

// Input is taken in blocks of at least this size.
constexpr std::size_t read_block = 64 * 1024;
// Lines are rewritten together in batches of about this size: enough to spread the fixed
// cost of each pass over many lines, and small enough to keep the passes' buffers small,
// since every page that the process touches for the first time costs a fault.
constexpr std::size_t batch = 8 * 1024;
// Once this much of a line is pending without its '\n', the rewriter gets the part it
// can already rewrite, so that a huge line is never held whole.
constexpr std::size_t long_line = 1024 * 1024;
// The room for output kept once a text given whole has been handed back.
constexpr std::size_t kept_output = 128 * 1024;
// The read buffer grows rather than move a pending part of a line longer than this share
// of it to its front before a block.
constexpr std::size_t most_moved_part = 8;

}  // namespace

struct LineRewriter::Lines {
  Lines(bool skip_words, bool skip_endings)
      : rewriter(skip_words, skip_endings), whole_texts(skip_words, skip_endings) {}

  // Every output but the lines of a batch after its first. Out of line, so that handing
  // back the next line of a batch does not save and restore the registers this needs.
  [[gnu::noinline]] std::string_view next_output_other_than_batch_line() {
    const DrawsFrom scope(own_draws());
    release_whole_text_output();
    searched_to = end;
    if (const std::size_t newline = find_newline(end); newline != end) {
      return rewrite_complete_lines(newline);
    }
    if (rewrite_long_line_part() && !out.empty()) return out;
    if (input_ended) return rewrite_last_line();
    return {};
  }

  std::span<char> input_space() {
    // Lines wait if the last call of next_output() saw them; bytes added since are
    // searched by the next one.
    if (in_batch() || find_newline(searched_to) != searched_to) {
      throw std::logic_error(
          "babytalk::LineRewriter::input_space: output is waiting; take it with next_output() "
          "until that returns empty");
    }
    // Room for two blocks; the buffer grows only for a line long next to it.
    if (input.size() == 0) input = PaddedBuffer(2 * read_block);
    make_room_for_a_block();
    return {input.data() + end, input.size() - end};
  }

  void add_input(std::size_t count) {
    const std::size_t space = input.size() - end;
    if (count > space) {
      throw std::length_error("babytalk::LineRewriter::add_input: " + std::to_string(count) +
                              " bytes added, but input_space() held " + std::to_string(space));
    }
    end += count;
  }

  std::string_view bytes(std::size_t from, std::size_t to) const {
    return {input.data() + from, to - from};
  }

  // The position of the first '\n' from begin on, before `to` (at most end), or `to`.
  // Each byte is searched once: the search goes on from where the last one stopped.
  std::size_t find_newline(std::size_t to) {
    if (scanned >= to) return to;
    const void* newline = std::memchr(input.data() + scanned, '\n', to - scanned);
    scanned = newline == nullptr ? to : position_of(newline);
    return scanned;
  }

  std::size_t position_of(const void* byte) const {
    return static_cast<std::size_t>(static_cast<const char*>(byte) - input.data());
  }

  // The rewrite of the next complete lines, the first of which ends at `newline`: the
  // end of the line part of which went to the rewriter already, or one line, or the
  // first of a batch of lines. When the rewriter allows it, every pass runs over a batch
  // at once, which spares short lines the fixed cost of each pass and of each call; the
  // endings still come in the order they would with every line rewritten alone.
  std::string_view rewrite_complete_lines(std::size_t newline) {
    next_split = long_line;
    if (line_started || !Rewriter::rewrites_lines_together()) {
      const std::string_view line = bytes(begin, newline);
      begin = scanned = newline + 1;
      return rewrite_rest_of_line(line);
    }
    const std::size_t batch_end = end_of_batch(newline);
    const std::string_view rewritten =
        rewriter.rewrite_lines(input.text(begin, batch_end), line_ends);
    begin = batch_end;
    batch_data = rewritten.data();
    line_begin = batch_data;
    next_end = line_ends.data();
    batch_ends_end = next_end + line_ends.size();
    return next_line_of_batch();
  }

  // Where the batch of whole lines that starts at begin, the first of which ends at
  // `newline`, ends: after the last '\n' within `batch` bytes, or after the first one when
  // the line is longer. What the search passes over after the batch holds no '\n'.
  std::size_t end_of_batch(std::size_t newline) {
    const std::size_t first_end = newline + 1;
    if (first_end - begin >= batch) {
      scanned = first_end;
      return first_end;
    }
    const std::size_t within = std::min(end, begin + batch);
    scanned = within;
    const void* last = ::memrchr(input.data() + first_end, '\n', within - first_end);
    return last == nullptr ? first_end : position_of(last) + 1;
  }

  bool in_batch() const { return next_end != batch_ends_end; }

  std::string_view next_line_of_batch() {
    const char* const line_end = batch_data + *next_end++;
    const std::string_view line(line_begin, static_cast<std::size_t>(line_end - line_begin));
    line_begin = line_end;
    return line;
  }

  // The rewrite of the rest of the current line, with its '\n'.
  std::string_view rewrite_rest_of_line(std::string_view rest) {
    out.clear();
    if (line_started) {
      rewriter.feed(rest, out);
      rewriter.finish(out);
    } else {
      rewriter.rewrite(rest, out);
    }
    line_started = false;
    next_split = long_line;
    out += '\n';
    return out;
  }

  // Hands a long pending line's splittable prefix to the rewriter, its output to out.
  // A line that cannot be split is streamed instead, from there to its end. False when
  // the line is not long enough yet, or cannot be split or streamed.
  bool rewrite_long_line_part() {
    const std::size_t pending = end - begin;
    if (pending < next_split) return false;
    const std::string_view text = bytes(begin, end);
    std::size_t split = rewriter.is_streaming() ? 0 : Rewriter::split_point(text);
    out.clear();
    if (split > 0) {
      rewriter.feed(text.substr(0, split), out);
    } else if (Rewriter::can_stream()) {
      rewriter.stream(text, out);
      split = text.size();
    } else {
      // Looking again only once the line has doubled keeps an unsplittable line linear.
      next_split = 2 * pending;
      return false;
    }
    begin += split;
    line_started = true;
    next_split = std::max(long_line, 2 * (end - begin));
    return true;
  }

  std::string_view rewrite_whole(std::string_view text) {
    const DrawsFrom scope(own_draws());
    release_whole_text_output();
    out.clear();
    whole_texts.rewrite_alone(text, out);
    out += '\n';
    out_holds_whole_text = true;
    return out;
  }

  // The rewrite of a long text given whole is not kept once it has been handed back:
  // called before the next output is made.
  void release_whole_text_output() {
    if (!out_holds_whole_text) return;
    out_holds_whole_text = false;
    if (out.capacity() > kept_output) std::string().swap(out);
  }

  // What was read of the last line is still a line.
  std::string_view rewrite_last_line() {
    if (begin == end && !line_started) return {};
    const std::string_view rest = bytes(begin, end);
    begin = scanned = end;
    return rewrite_rest_of_line(rest);
  }

  // Ensures a whole block fits after the pending bytes (as a rule the start of a line).
  // They are moved to the front of the buffer while they are a small part of it; when
  // more, the buffer doubles instead, so that a long line is moved before only a few of
  // the blocks read, while a buffer the size of a few lines stays in the cache. It doubles
  // up to the size at which a line is cut (going straight there from half that), and
  // grows further, by half, only when the pending bytes leave less than a block there: a
  // line that could not be cut, or one less than `padding` bytes short of being cut.
  void make_room_for_a_block() {
    if (input.size() - end >= read_block) return;
    const std::size_t pending = end - begin;
    // The size at which a line is cut counts the padding: the whole buffer is round.
    const std::size_t cut_size = long_line + read_block - padding;
    if (input.size() - pending < read_block) {
      const std::size_t whole = input.size() + padding;
      move_pending_to(std::max(cut_size, whole + whole / 2 - padding));
    } else if (pending > input.size() / most_moved_part && input.size() < long_line) {
      const std::size_t doubled = 2 * input.size();
      move_pending_to(doubled < long_line ? doubled : cut_size);
    } else if (begin > 0) {
      std::memmove(input.data(), input.data() + begin, pending);
      shift_positions_back();
    }
  }

  // Moves the pending bytes to the front of a new buffer of `size` bytes.
  void move_pending_to(std::size_t size) {
    PaddedBuffer grown(size);
    std::memcpy(grown.data(), input.data() + begin, end - begin);
    input = std::move(grown);
    shift_positions_back();
  }

  void shift_positions_back() {
    end -= begin;
    scanned -= begin;
    searched_to -= begin;
    begin = 0;
  }

  EndingDraws* own_draws() { return draws ? &*draws : nullptr; }

  Rewriter rewriter;
  // Texts given whole have a rewriter of their own, so that a line pending in the other,
  // part of it rewritten, streamed or in a batch, is left as it was.
  Rewriter whole_texts;
  // The generator the endings come from, when not rand().
  std::optional<EndingDraws> draws;
  PaddedBuffer input;
  // Bytes [begin, end) of input are read but not yet rewritten; [begin, scanned) holds no
  // '\n', and the bytes after it are yet to be searched for one.
  std::size_t begin = 0;
  std::size_t scanned = 0;
  // Where the input ended when next_output() last looked for lines.
  std::size_t searched_to = 0;
  std::size_t end = 0;
  bool input_ended = false;
  // The pending length at which splitting the current line is tried next.
  std::size_t next_split = long_line;
  // Part of the current line has already gone to the rewriter.
  bool line_started = false;
  // The output of one line, or of part of a long one, or of a text given whole.
  std::string out;
  bool out_holds_whole_text = false;
  // The rewrite of a batch of lines and where each of its lines ends in it; the next line
  // to hand back starts at line_begin and ends at *next_end.
  const char* batch_data = nullptr;
  std::vector<std::size_t> line_ends;
  const char* line_begin = nullptr;
  const std::size_t* next_end = nullptr;
  const std::size_t* batch_ends_end = nullptr;
};

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void throw_moved_from(const char* member) {
  throw std::logic_error(std::string("babytalk::LineRewriter::") + member +
                         ": the object was moved from");
}

}  // namespace

// Inlined: next_output() is called once per line, and the check must cost it no call.
[[gnu::always_inline]] inline LineRewriter::Lines& LineRewriter::lines(const char* member) {
  if (!lines_) [[unlikely]]
    throw_moved_from(member);
  return *lines_;
}

LineRewriter::LineRewriter(bool skip_words, bool skip_endings)
    : lines_(std::make_unique<Lines>(skip_words, skip_endings)) {}

LineRewriter::~LineRewriter() = default;
LineRewriter::LineRewriter(LineRewriter&&) noexcept = default;
LineRewriter& LineRewriter::operator=(LineRewriter&&) noexcept = default;

void LineRewriter::draw_endings_from(unsigned seed) {
  // Where the draws would be rand()'s own, seeding them again would reseed rand().
  Lines& state = lines("draw_endings_from");
  if constexpr (EndingDraws::own_state) state.draws.emplace(seed);
}

std::span<char> LineRewriter::input_space() {
  return lines("input_space").input_space();
}

void LineRewriter::add_input(std::size_t count) {
  lines("add_input").add_input(count);
}

void LineRewriter::end_input() {
  lines("end_input").input_ended = true;
}

std::string_view LineRewriter::next_output() {
  Lines& state = lines("next_output");
  return state.in_batch() ? state.next_line_of_batch() : state.next_output_other_than_batch_line();
}

std::string_view LineRewriter::rewrite_whole(std::string_view text) {
  return lines("rewrite_whole").rewrite_whole(text);
}

}  // namespace babytalk
