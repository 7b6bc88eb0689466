#pragma once

// Runs the built program as a child process with a writer thread on its standard
// input and streaming readers on its standard output and error, and reports its
// exit status and peak resident memory.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stress {

struct ChildResult {
  int exit_status = -1;  // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended it, if any
  long peak_rss_kib = 0;
  std::string error_output;
};

// Writes the child's whole standard input to the descriptor; the descriptor is
// closed afterwards. Runs on its own thread.
using Feeder = std::function<void(int fd)>;
// Receives the child's standard output as it arrives, in chunks of any size.
using Consumer = std::function<void(std::string_view chunk)>;

// Runs `program` with `args` (argv[0] is the program path).
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const Feeder& feed, const Consumer& consume);

// Writes all of `data` to fd, retrying short writes; false once the reader is gone.
bool write_all(int fd, std::string_view data);

}  // namespace stress
