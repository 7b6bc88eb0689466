#include "driver/driver.hpp"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "driver/descriptor_io.hpp"
#include "rewrite/rewrite.hpp"

namespace babytalk {
namespace {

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
