/*
 * Forks and execs a program with three pipes as its standard streams, then collects its output and
 * how it ended. A writer thread feeds the input while the calling thread polls both outputs, so a
 * full pipe in one direction cannot stall the other. Once both outputs end, the writer is joined
 * and the child reaped.
 */
#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "launch.hpp"

namespace stress {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int fds[2];
  // Close-on-exec drops the child's spare pipe ends, including the write end of its own input,
  // which would otherwise hold back end of file. The dup2 copies on 0, 1 and 2 don't inherit the
  // flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  return {fds[0], fds[1]};
}

[[noreturn]] void exec_child(const babytalk::test::Launch& launch, const Pipe& in, const Pipe& out,
                             const Pipe& err) {
  // The test ignores SIGPIPE for its writer thread; the program gets the default.
  std::signal(SIGPIPE, SIG_DFL);
  if (dup2(in.read_end, 0) < 0 || dup2(out.write_end, 1) < 0 || dup2(err.write_end, 2) < 0) {
    // _exit skips the exit handlers and stdio buffers copied from the parent; the caller sees 126,
    // or 127 when execv fails.
    _exit(126);
  }
  std::vector<char*> argv;
  for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(launch.file.c_str(), argv.data());
  _exit(127);
}

// Drains standard output into the consumer and standard error into a string until
// both reach end of file.
void read_outputs(int out_fd, int err_fd, const Consumer& consume, std::string& error_output) {
  std::vector<char> buffer(1 << 16);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = read(p.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p.fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        p.fd = -1;
        --open_count;
        continue;
      }
      const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
      if (p.fd == out_fd) {
        consume(chunk);
      } else {
        error_output.append(chunk);
      }
    }
  }
}

}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // If 4 of 10 bytes were taken, the next round offers the other 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const Feeder& feed, const Consumer& consume) {
  // A child that stops reading early must fail the check, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  const Pipe in = make_pipe();
  const Pipe out = make_pipe();
  const Pipe err = make_pipe();

  const babytalk::test::Launch launch = babytalk::test::launch_of(program, args);
  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) exec_child(launch, in, out, err);

  // While the parent held a write end, read_outputs would never see end of file; while it held
  // this read end, writing to a dead child could block instead of failing.
  close(in.read_end);
  close(out.write_end);
  close(err.write_end);
  std::thread writer([&feed, fd = in.write_end] {
    feed(fd);
    close(fd);
  });

  ChildResult result;
  read_outputs(out.read_end, err.read_end, consume, result.error_output);
  writer.join();

  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child, unmixed with that of children reaped earlier.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait4");
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peak_rss_kib = usage.ru_maxrss;  // kilobytes on Linux
  return result;
}

}  // namespace stress
