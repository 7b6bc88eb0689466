#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch.hpp"

// Starting the built babytalk program as a child process, with chosen standard streams.
namespace babytalk::cli {

// How a child ended: its exit status, or the signal that killed it.
struct Ending {
  int status = -1;
  int signal = 0;
};

// What the child gets as standard input, output and error. A descriptor of -1 leaves
// that stream closed in the child.
struct ChildStreams {
  int in;
  int out;
  int err;
  bool ignore_sigpipe = false;
};

// The babytalk program under test.
inline constexpr const char* kProgram = BABYTALK_PROGRAM;

class Child {
 public:
  // Starts babytalk with an empty environment. args[0] is the argv[0] the program sees;
  // an empty args gives it no argv[0] at all.
  Child(const std::vector<std::string>& args, ChildStreams streams);
  // Starts any program, with environment entries of the form "NAME=value".
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& environment, ChildStreams streams);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills a child that has not been waited for, so that a failed test cannot hang.
  ~Child();

  pid_t pid() const { return pid_; }
  // Whether the child has ended, without waiting for it or reaping it.
  bool has_ended() const;

  Ending wait();
  // Nothing when the child is still running after the timeout.
  std::optional<Ending> wait_for(std::chrono::milliseconds timeout);

 private:
  void start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& environment, ChildStreams streams);

  pid_t pid_ = -1;
  bool waited_ = false;
};

// An anonymous in-memory file, for standard streams that must never block.
class MemFile {
 public:
  explicit MemFile(std::string_view contents = {});
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  ~MemFile();

  int fd() const { return fd_; }
  std::string contents() const;

 private:
  int fd_;
};

struct Result {
  Ending ending;
  std::string out;
  std::string err;
};

// Runs a program of this build to its end with args (args[0] is argv[0]) and stdin_text
// as input.
Result run_built(const std::string& program, const std::vector<std::string>& args,
                 std::string_view stdin_text = "");

// The same for babytalk.
Result run(const std::vector<std::string>& args, std::string_view stdin_text = "");

// Runs a shell command line with a directory holding `babytalk` first on PATH.
Result run_shell(const std::string& command_line, std::string_view stdin_text = "");

// Reads up to and including the next '\n' from fd, keeping what follows in `pending`;
// nothing when the timeout passes or the stream ends first.
std::optional<std::string> read_line(int fd, std::string& pending,
                                     std::chrono::milliseconds timeout);

}  // namespace babytalk::cli
