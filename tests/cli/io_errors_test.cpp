// Failed reads and writes of the standard streams: one line on stderr, status 1, and
// no hang; a reader that has gone ends the run by SIGPIPE or by the write error. A
// non-blocking stream that is full is no failure: it is waited for.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.hpp"
#include "program_help.hpp"
#include "waits.hpp"

namespace babytalk::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto kEndTimeout = 10s;

// Owns one descriptor. It cannot be copied, so no two objects close the same number, and a
// negative descriptor fails the test without ending it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) { EXPECT_GE(fd_, 0); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // May be called early and again: the -1 left behind turns later calls, and the destructor's,
  // into no-ops.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Both ends are close-on-exec, so the program keeps only the copy that dup2 put on a standard
// stream. With a stray write end it could hold off end of file, and with a stray read end it would
// never meet a broken pipe.
struct PipeEnds {
  PipeEnds() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = std::make_unique<Fd>(fds[0]);
    write_end = std::make_unique<Fd>(fds[1]);
  }
  std::unique_ptr<Fd> read_end;
  std::unique_ptr<Fd> write_end;
};

// Starts the child, waits for its end within a timeout that guards against a hang.
Ending run_to_end(const std::vector<std::string>& args, ChildStreams streams) {
  Child child(args, streams);
  // On a timeout the test fails but goes on with a default Ending, and the destructor of child
  // kills and reaps the process on return.
  const auto ending = child.wait_for(kEndTimeout);
  EXPECT_TRUE(ending) << "still running after " << kEndTimeout.count() << " s";
  return ending.value_or(Ending{});
}

TEST(WriteErrors, ReportedOnStderrWithStatusOne) {
  // Opening /dev/full succeeds and each write to it fails with ENOSPC, so the error comes from the
  // write itself.
  Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  struct Case {
    const char* name;
    // A value of -1 makes the child close its standard output before the exec, hence the EBADF
    // message.
    int out;
    std::string message;
  };
  const Case cases[] = {
      {"full device", full.get(), "write error: No space left on device\n"},
      {"closed stdout", -1, "write error: Bad file descriptor\n"},
  };
  // One run for each way of producing output: a text without endings, a text with them, line mode
  // and the help.
  const std::vector<std::vector<std::string>> runs = {
      {"--nre", "hello"},
      {"hello"},
      {"-p"},
      {"--help"},
  };
  for (const auto& c : cases) {
    for (const auto& words : runs) {
      for (const std::string argv0 : {"babytalk", "/some/dir/PROG.exe"}) {
        std::vector<std::string> args = {argv0};
        args.insert(args.end(), words.begin(), words.end());
        MemFile in("one\ntwo\n"), err;
        const Ending ending = run_to_end(args, {in.fd(), c.out, err.fd()});
        const std::string row = std::string(c.name) + " " + ::testing::PrintToString(args);
        // Messages carry the last path component without its extension: "/some/dir/PROG.exe"
        // reports as "PROG".
        const std::string name = argv0 == "babytalk" ? "babytalk" : "PROG";
        EXPECT_EQ(ending.signal, 0) << row;
        EXPECT_EQ(ending.status, 1) << row;
        EXPECT_EQ(err.contents(), name + ": " + c.message) << row;
      }
    }
  }
}

TEST(WriteErrors, WithoutProgramNameTheMessageHasNoPrefix) {
  Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  // "bin/" ends in a slash and so leaves no file name; the empty vector starts the program with no
  // argv[0] at all.
  const std::vector<std::vector<std::string>> runs = {
      {"bin/", "--help"}, {"bin/", "hello"}, {"bin/", "-p"}, {}};
  for (const auto& args : runs) {
    if (args.empty() && test::runs_emulated()) continue;  // reported below
    MemFile in("one\n"), err;
    const Ending ending = run_to_end(args, {in.fd(), full.get(), err.fd()});
    EXPECT_EQ(ending.status, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(err.contents(), "write error: No space left on device\n")
        << ::testing::PrintToString(args);
  }
  if (test::runs_emulated()) {
    GTEST_SKIP() << "not run without argv[0]: the emulator always gives the program one";
  }
}

TEST(WriteErrors, StopReadingAtOnce) {
  // Standard input stays open: a program that went on reading would never end.
  PipeEnds in;
  Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  MemFile err;
  Child child({"babytalk", "-p"}, {in.read_end->get(), full.get(), err.fd()});
  // From here the child holds the only read end, while the write end stays open to the end of the
  // test, so the child never sees end of file.
  in.read_end->close();
  // Two lines of six bytes each. So small a write goes into the empty pipe whole, so a count other
  // than 12 is an error.
  ASSERT_EQ(::write(in.write_end->get(), "hello\nworld\n", 12), 12);
  const auto ending = child.wait_for(kEndTimeout);
  ASSERT_TRUE(ending) << "kept reading after the output failed";
  EXPECT_EQ(ending->status, 1);
  EXPECT_EQ(err.contents(), "babytalk: write error: No space left on device\n");
}

TEST(WriteErrors, FailingStderrToo) {
  Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  // With standard error full or closed the message has nowhere to go, so only the exit status can
  // tell of the failure, and no signal may take its place.
  for (const int err : {full.get(), -1}) {
    MemFile in("hello\n");
    const Ending ending = run_to_end({"babytalk", "-p"}, {in.fd(), full.get(), err});
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.status, 1);
  }
}

TEST(ReadErrors, UnreadableStdinInLineMode) {
  // A directory can be opened for reading, but read on it fails with EISDIR, so the failure
  // appears at the program's first read.
  Fd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct Case {
    int in;
    std::string message;
  };
  const Case cases[] = {
      {directory.get(), "babytalk: read error: Is a directory\n"},
      {-1, "babytalk: read error: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    MemFile out, err;
    const Ending ending = run_to_end({"babytalk", "-p"}, {c.in, out.fd(), err.fd()});
    EXPECT_EQ(ending.status, 1) << c.message;
    EXPECT_EQ(out.contents(), "") << c.message;
    EXPECT_EQ(err.contents(), c.message);
  }
}

TEST(ReadErrors, StdinIsNotReadOutsideLineMode) {
  Fd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Both descriptors would fail if read, so a clean run with empty standard error shows that
  // standard input was left alone.
  for (const int in : {directory.get(), -1}) {
    MemFile out, err;
    const Ending ending = run_to_end({"babytalk", "--nre", "hello"}, {in, out.fd(), err.fd()});
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(out.contents(), "h-hewwo dawe\n");
    EXPECT_EQ(err.contents(), "");
  }
}

// Everything a pipe holds until its last writer closes it.
std::string read_to_end(int fd) {
  std::string received;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n > 0) received.append(block, static_cast<std::size_t>(n));
  }
  return received;
}

// Help on a standard output, and a notice on a standard error, that are non-blocking
// pipes full when the program writes to them, drained only once it is known to wait:
// both arrive whole, as text does, and the run ends as it would have anyway.
TEST(NonBlockingOutput, HelpAndNoticesWaitForAFullPipe) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int full;  // the descriptor that is the full pipe
    // What the program itself writes to each stream; the stream on the full pipe has the filler in
    // front of it.
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"help on stdout", {"babytalk", "--help"}, 1, program_help("babytalk"), ""},
      {"notice on stderr",
       {"babytalk", "-x", "-?"},
       2,
       program_help("babytalk"),
       "unrecognised commandline argument: x\n"},
  };
  for (const Case& c : cases) {
    PipeEnds pipe;
    // The flag belongs to the open file description, which dup2 shares, so the child's standard
    // stream is non-blocking too.
    ASSERT_EQ(::fcntl(pipe.write_end->get(), F_SETFL, O_NONBLOCK), 0);
    // The number of filler bytes is kept, since they come out of the pipe ahead of the program's
    // text.
    const std::size_t held = test::fill_pipe(pipe.write_end->get());
    MemFile in, other;
    const int out = c.full == 1 ? pipe.write_end->get() : other.fd();
    const int err = c.full == 2 ? pipe.write_end->get() : other.fd();
    Child child(c.args, {in.fd(), out, err});
    // read_to_end stops only when the last write end is closed, so the parent's copy must go and
    // leave the child's as the only one.
    pipe.write_end->close();
    // Draining before the child sleeps in poll could make room ahead of its write, and the run
    // would pass without having waited. The has_ended check stops the wait for a child that gave
    // up instead.
    const test::Waiting waiting = test::wait_until_sleeping_in(
        test::task_of_process(child.pid()), "poll", [&] { return child.has_ended(); });
    const std::string received = read_to_end(pipe.read_end->get());
    const auto ending = child.wait_for(kEndTimeout);
    if (waiting == test::Waiting::not_shown) GTEST_SKIP() << "the kernel does not show waits";
    EXPECT_EQ(waiting, test::Waiting::there) << c.name << ": the write did not wait";
    ASSERT_TRUE(ending) << c.name << ": still running";
    EXPECT_EQ(ending->status, 0) << c.name;
    const std::string& full_text = c.full == 1 ? c.out : c.err;
    // If the pipe held 65536 bytes, the 37-byte notice makes 65573 expected. A failure prints the
    // two sizes and not the texts, which are mostly filler.
    EXPECT_TRUE(received == std::string(held, 'f') + full_text)
        << c.name << ": " << received.size() << " bytes of " << held + full_text.size();
    EXPECT_EQ(other.contents(), c.full == 1 ? c.err : c.out) << c.name;
  }
}

// Like `babytalk -p < big | head -1`: the reader takes one line and goes away.
Ending run_until_the_reader_goes(bool ignore_sigpipe, MemFile& err) {
  // Four MiB is far more than a default pipe holds, so the program still has output to write when
  // the reader leaves.
  std::string big;
  while (big.size() < 4 * 1024 * 1024) big += "hello there\n";
  MemFile in(big);
  PipeEnds out;
  Child child({"babytalk", "-p"}, {in.fd(), out.write_end->get(), err.fd(), ignore_sigpipe});
  out.write_end->close();
  std::string pending;
  EXPECT_TRUE(read_line(out.read_end->get(), pending, kEndTimeout));
  // This closes the last read end, so the child's next write, or one already blocked, raises
  // SIGPIPE or fails with EPIPE.
  out.read_end->close();
  const auto ending = child.wait_for(kEndTimeout);
  EXPECT_TRUE(ending) << "still running after the reader went away";
  return ending.value_or(Ending{});
}

TEST(BrokenPipe, DefaultSigpipeEndsTheRun) {
  MemFile err;
  const Ending ending = run_until_the_reader_goes(false, err);
  // The signal kills the program inside its write, before it could report anything, so standard
  // error stays empty.
  EXPECT_EQ(ending.signal, SIGPIPE);
  EXPECT_EQ(err.contents(), "");
}

TEST(BrokenPipe, IgnoredSigpipeGivesAWriteError) {
  MemFile err;
  const Ending ending = run_until_the_reader_goes(true, err);
  // With SIGPIPE ignored the write returns EPIPE, which the program reports like other write
  // errors.
  EXPECT_EQ(ending.signal, 0);
  EXPECT_EQ(ending.status, 1);
  EXPECT_EQ(err.contents(), "babytalk: write error: Broken pipe\n");
}

}  // namespace
}  // namespace babytalk::cli
