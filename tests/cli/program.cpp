/*
 * Runs programs as child processes and collects how they ended and what they wrote. The run
 * functions put the input into a MemFile, hand its descriptor and those of two empty ones to a
 * Child, wait for the end and only then read the output back. A Child is reaped once: by wait, by
 * a wait_for that sees the end, or by the destructor, which kills it first. read_line instead
 * serves tests that read from a child while it runs.
 */
#include "program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace babytalk::cli {
namespace {

// Puts fd in place of target in the child; -1 closes target.
void install(int fd, int target) {
  // The targets must survive the exec. dup2 gives a copy without close-on-exec, but does nothing
  // when both numbers are equal, so there the flag is cleared by hand.
  if (fd < 0) {
    ::close(target);
  } else if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, target);
  }
}

// The pointers borrow from texts, which must outlive them. An empty list gives just the
// terminating null, which is how a program is started without argv[0].
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Exit status 3 becomes {3, 0}; death by SIGKILL becomes {-1, 9}.
Ending ending_of(int status) {
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

}  // namespace

Child::Child(const std::vector<std::string>& args, ChildStreams streams) {
  const test::Launch launch = test::launch_of(kProgram, args);
  start(launch.file, launch.argv, {}, streams);
}

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& environment, ChildStreams streams) {
  start(program, args, environment, streams);
}

void Child::start(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment, ChildStreams streams) {
  // Built before the fork, because allocating memory in the child is not async-signal-safe.
  const std::vector<char*> argv = pointers_to(args);
  const std::vector<char*> envp = pointers_to(environment);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    struct sigaction action {};
    // An ignored signal stays ignored across execve, so the disposition is set both ways and does
    // not depend on the test process's own.
    action.sa_handler = streams.ignore_sigpipe ? SIG_IGN : SIG_DFL;
    ::sigaction(SIGPIPE, &action, nullptr);
    install(streams.in, 0);
    install(streams.out, 1);
    install(streams.err, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

Child::~Child() {
  // Once reaped, the pid may belong to another process, so the signal is sent only while the child
  // is still ours to wait for.
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

// WNOWAIT leaves the child to be reaped, so a later wait still gets its status. While it runs,
// waitid also returns 0 but leaves si_pid at 0.
bool Child::has_ended() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

Ending Child::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  return ending_of(status);
}

// Checks at least once, even with a zero timeout. On nullopt the child is still running and
// unreaped, so the caller may wait again.
std::optional<Ending> Child::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      waited_ = true;
      return ending_of(status);
    }
    if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

MemFile::MemFile(std::string_view contents) : fd_(::memfd_create("cli-test", MFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  // A write may take only part of the text, so the loop goes on with the rest. The offset then
  // returns to 0, because the child shares it and reads from there.
  while (!contents.empty()) {
    const ssize_t n = ::write(fd_, contents.data(), contents.size());
    if (n <= 0) throw std::runtime_error("writing a memfd failed");
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  ::lseek(fd_, 0, SEEK_SET);
}

MemFile::~MemFile() {
  ::close(fd_);
}

std::string MemFile::contents() const {
  struct stat info {};
  ::fstat(fd_, &info);
  std::string all(static_cast<std::size_t>(info.st_size), '\0');
  // pread takes its own position, so neither the offset the child left behind nor a child still
  // using it matters.
  if (::pread(fd_, all.data(), all.size(), 0) != static_cast<ssize_t>(all.size())) {
    throw std::runtime_error("reading a memfd failed");
  }
  return all;
}

Result run_built(const std::string& program, const std::vector<std::string>& args,
                 std::string_view stdin_text) {
  // Files, unlike pipes, never fill up and block the child, so it can be waited for before its
  // output is read.
  MemFile in(stdin_text), out, err;
  const test::Launch launch = test::launch_of(program, args);
  Child child(launch.file, launch.argv, {}, {in.fd(), out.fd(), err.fd()});
  const Ending ending = child.wait();
  return {ending, out.contents(), err.contents()};
}

Result run(const std::vector<std::string>& args, std::string_view stdin_text) {
  return run_built(kProgram, args, stdin_text);
}

Result run_shell(const std::string& command_line, std::string_view stdin_text) {
  MemFile in(stdin_text), out, err;
  const std::string path = "PATH=" BABYTALK_PATH_DIR ":/usr/bin:/bin";
  Child child("/bin/sh", {"sh", "-c", command_line}, {path}, {in.fd(), out.fd(), err.fd()});
  const Ending ending = child.wait();
  return {ending, out.contents(), err.contents()};
}

// Bytes read past the newline stay in pending for the next call: from "a\nb" it returns "a\n" and
// keeps "b". On timeout, end of file or a read error it returns nullopt, with an unfinished line
// left in pending.
std::optional<std::string> read_line(int fd, std::string& pending,
                                     std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto newline = pending.find('\n'); newline != std::string::npos) {
      std::string line = pending.substr(0, newline + 1);
      pending.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative value from poll, which would take it as no timeout.
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char block[4096];
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) return std::nullopt;
    pending.append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace babytalk::cli
