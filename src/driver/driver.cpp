#include "driver/driver.hpp"

#include <poll.h>
#include <string.h>  // memrchr
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "rewrite/buffers/padding.hpp"
#include "rewrite/rewrite.hpp"

namespace babytalk {
namespace {

// Standard input is read in blocks of at least this size.
constexpr std::size_t kReadBlock = 64 * 1024;
// Lines are rewritten together in batches of about this size: enough to spread the fixed
// cost of each pass over many lines, and small enough to keep the passes' buffers small,
// since every page that the process touches for the first time costs a fault.
constexpr std::size_t kBatch = 8 * 1024;
// Once this much of a line is pending without its '\n', the rewriter gets the part it
// can already rewrite, so that a huge line is never held whole.
constexpr std::size_t kLongLine = 1024 * 1024;

// Waits until a non-blocking fd is ready for `events`; returns 0 or the errno of poll.
int wait_until_ready(int fd, short events) {
  pollfd request{fd, events, 0};
  while (::poll(&request, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Writes all of data, however many calls it takes; returns 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written == 0) return ENOSPC;  // a device that takes nothing would loop forever
    if (errno == EINTR) continue;
    if (!would_block(errno)) return errno;
    if (const int error = wait_until_ready(fd, POLLOUT)) return error;
  }
  return 0;
}

// Reads what is available, up to size bytes: the count, 0 at end of input, or -errno.
ssize_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd, data, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (!would_block(errno)) return -errno;
    if (const int error = wait_until_ready(fd, POLLIN)) return -error;
  }
}

class Driver {
 public:
  Driver(bool skip_words, bool skip_endings, std::string_view program_name, DriverStreams streams)
      : rewriter_(skip_words, skip_endings), program_name_(program_name), streams_(streams) {}

  int rewrite_single(std::string_view text) {
    rewriter_.rewrite(text, out_);
    out_ += '\n';
    return write_out() ? 0 : 1;
  }

  int rewrite_lines() {
    // Room for two blocks; the buffer grows only while a line is longer than that.
    buffer_.resize(2 * kReadBlock + padding);
    for (;;) {
      if (!write_complete_lines() || !feed_long_line_prefix()) return 1;
      make_room_for_a_block();
      const ssize_t count = read_some(streams_.input, buffer_.data() + end_, readable_room());
      if (count > 0) {
        end_ += static_cast<std::size_t>(count);
        continue;
      }
      // End of input or a failed read: what was read of the last line is still a line.
      if (!write_last_line()) return 1;
      if (count == 0) return 0;
      report("read error", static_cast<int>(-count));
      return 1;
    }
  }

 private:
  std::string_view bytes(std::size_t from, std::size_t to) const {
    return {buffer_.data() + from, to - from};
  }

  // Position of the first '\n' in [from, to), or to.
  std::size_t find_newline(std::size_t from, std::size_t to) const {
    const void* newline = std::memchr(buffer_.data() + from, '\n', to - from);
    if (newline == nullptr) return to;
    return static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data());
  }

  // Rewrites and writes every complete line read so far.
  bool write_complete_lines() {
    const std::size_t from = scanned_;
    scanned_ = end_;
    if (from == end_) return true;
    const void* last_newline = ::memrchr(buffer_.data() + from, '\n', end_ - from);
    if (last_newline == nullptr) return true;
    const auto lines_end =
        static_cast<std::size_t>(static_cast<const char*>(last_newline) - buffer_.data()) + 1;
    if (line_started_) {
      // The line part of which went to the rewriter already ends first.
      const std::size_t line_end = find_newline(from, lines_end);
      if (!write_line(bytes(begin_, line_end))) return false;
      begin_ = line_end + 1;
    }
    const bool written = write_lines(begin_, lines_end);
    begin_ = lines_end;
    next_split_ = kLongLine;
    return written;
  }

  // Rewrites and writes the whole lines in [from, to), each with one write. When the
  // rewriter allows it, every pass runs over a batch of them at once, which spares short
  // lines the fixed cost of each pass and of each call; the endings still come in the
  // order they would with every line rewritten alone.
  bool write_lines(std::size_t from, std::size_t to) {
    if (!Rewriter::rewrites_lines_together()) {
      for (std::size_t line_end; from < to; from = line_end + 1) {
        line_end = find_newline(from, to);
        if (!write_line(bytes(from, line_end))) return false;
      }
      return true;
    }
    while (from < to) {
      const std::size_t end = batch_end(from, to);
      if (!write_batch(from, end)) return false;
      from = end;
    }
    return true;
  }

  // Where the batch of whole lines that starts at `from` ends: after the last '\n' within
  // kBatch bytes, or after the first one when the line is longer.
  std::size_t batch_end(std::size_t from, std::size_t to) const {
    if (to - from <= kBatch) return to;
    const void* newline = ::memrchr(buffer_.data() + from, '\n', kBatch);
    if (newline != nullptr) {
      return static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data()) + 1;
    }
    return find_newline(from + kBatch, to) + 1;
  }

  // Rewrites the whole lines in [from, to) together and writes each.
  bool write_batch(std::size_t from, std::size_t to) {
    // The buffer keeps the padding free after what was read.
    const std::string_view rewritten =
        rewriter_.rewrite_padded_lines_before_endings(bytes(from, to));
    const std::string_view out = rewriter_.lines_with_endings(rewritten, line_ends_);
    std::size_t start = 0;
    bool written = true;
    for (const std::size_t end : line_ends_) {
      written = write_bytes(out.data() + start, end - start);
      if (!written) break;
      start = end;
    }
    line_ends_.clear();
    return written;
  }

  bool write_last_line() {
    if (begin_ == end_ && !line_started_) return true;
    const bool written = write_line(bytes(begin_, end_));
    begin_ = scanned_ = end_;
    return written;
  }

  // Rewrites the rest of the current line and writes it with its '\n'.
  bool write_line(std::string_view rest) {
    if (line_started_) {
      rewriter_.feed(rest, out_);
      rewriter_.finish(out_);
    } else {
      rewriter_.rewrite(rest, out_);
    }
    line_started_ = false;
    next_split_ = kLongLine;
    out_ += '\n';
    return write_out();
  }

  // Hands a long pending line's splittable prefix to the rewriter and writes its output.
  // A line that cannot be split is streamed instead, from there to its end.
  bool feed_long_line_prefix() {
    const std::size_t pending = end_ - begin_;
    if (pending < next_split_) return true;
    const std::string_view text = bytes(begin_, end_);
    std::size_t split = rewriter_.streaming() ? 0 : Rewriter::split_point(text);
    if (split > 0) {
      rewriter_.feed(text.substr(0, split), out_);
    } else if (Rewriter::streams()) {
      rewriter_.stream(text, out_);
      split = text.size();
    } else {
      // Looking again only once the line has doubled keeps an unsplittable line linear.
      next_split_ = 2 * pending;
      return true;
    }
    begin_ += split;
    line_started_ = true;
    next_split_ = std::max(kLongLine, 2 * (end_ - begin_));
    return write_out();
  }

  // How much the next read may take: the last `padding` bytes of the buffer are never
  // read into, so that the passes can scan the lines where they lie.
  std::size_t readable_room() const { return buffer_.size() - padding - end_; }

  // Ensures a whole block fits after the pending bytes: moves them to the front of the
  // buffer, and grows it only when a line is long and could not be split. The first
  // growth goes straight to the size at which splitting starts, so a long line does not
  // leave a trail of freed smaller buffers behind in the heap.
  void make_room_for_a_block() {
    if (readable_room() >= kReadBlock) return;
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      scanned_ -= begin_;
      begin_ = 0;
    }
    if (readable_room() < kReadBlock) {
      buffer_.resize(std::max(kLongLine + kReadBlock, buffer_.size() + buffer_.size() / 2));
    }
  }

  // Writes and empties out_; false, after reporting it, when the write failed.
  bool write_out() {
    if (out_.empty()) return true;
    const bool written = write_bytes(out_.data(), out_.size());
    out_.clear();
    return written;
  }

  // False, after reporting it, when the write failed.
  bool write_bytes(const char* data, std::size_t size) const {
    const int error = write_all(streams_.output, data, size);
    if (error == 0) return true;
    report("write error", error);
    return false;
  }

  void report(std::string_view what, int error) const {
    std::string message;
    // Without a program name (argv[0] empty or missing) the line starts with what failed.
    if (!program_name_.empty()) message.append(program_name_).append(": ");
    message.append(what).append(": ");
    message.append(std::strerror(error)).append("\n");
    // Nothing is left to tell if the error stream fails as well.
    static_cast<void>(write_all(streams_.error, message.data(), message.size()));
  }

  Rewriter rewriter_;
  std::string_view program_name_;
  DriverStreams streams_;
  std::string out_;
  // Where each line of a batch rewritten together ends in out_.
  std::vector<std::size_t> line_ends_;
  std::vector<char> buffer_;
  // Bytes [begin_, end_) of buffer_ are read but not yet rewritten; [begin_, scanned_)
  // holds no '\n'.
  std::size_t begin_ = 0;
  std::size_t scanned_ = 0;
  std::size_t end_ = 0;
  // The pending length at which splitting the current line is tried next.
  std::size_t next_split_ = kLongLine;
  // Part of the current line has already gone to the rewriter.
  bool line_started_ = false;
};

}  // namespace

int run_driver(bool skip_words, bool skip_endings, bool line_mode, std::string input,
               std::string_view program_name, DriverStreams streams) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  Driver driver(skip_words, skip_endings, program_name, streams);
  return line_mode ? driver.rewrite_lines() : driver.rewrite_single(input);
}

}  // namespace babytalk
