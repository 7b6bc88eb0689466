#include "driver/driver.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "rewrite/rewrite.hpp"

namespace babytalk {
namespace {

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
  Driver(std::string_view program_name, DriverStreams streams)
      : program_name_(program_name), streams_(streams) {}

  int rewrite_single(LineRewriter& lines, std::string_view text) const {
    return write_bytes(lines.rewrite_whole(text)) ? 0 : 1;
  }

  int rewrite_lines(LineRewriter& lines) const {
    for (;;) {
      if (!write_output(lines)) return 1;
      const std::span<char> space = lines.input_space();
      const ssize_t count = read_some(streams_.input, space.data(), space.size());
      if (count > 0) {
        lines.add_input(static_cast<std::size_t>(count));
        continue;
      }
      // End of input or a failed read: what was read of the last line is still a line.
      lines.end_input();
      if (!write_output(lines)) return 1;
      if (count == 0) return 0;
      report("read error", static_cast<int>(-count));
      return 1;
    }
  }

 private:
  // Writes each output that is ready, with one write each.
  bool write_output(LineRewriter& lines) const {
    for (std::string_view out; !(out = lines.next_output()).empty();) {
      if (!write_bytes(out)) return false;
    }
    return true;
  }

  // False, after reporting it, when the write failed.
  bool write_bytes(std::string_view bytes) const {
    const int error = write_all(streams_.output, bytes.data(), bytes.size());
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

  std::string_view program_name_;
  DriverStreams streams_;
};

}  // namespace

int run_driver(bool skip_words, bool skip_endings, bool line_mode, std::string input,
               std::string_view program_name, DriverStreams streams) {
  const auto seed = static_cast<unsigned>(std::time(nullptr));
  std::srand(seed);
  const Driver driver(program_name, streams);
  LineRewriter lines(skip_words, skip_endings);
  lines.draw_endings_from(seed);
  return line_mode ? driver.rewrite_lines(lines) : driver.rewrite_single(lines, input);
}

}  // namespace babytalk
