#include "driver/driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/descriptor_io.hpp"
#include "ending_match.hpp"
#include "program_help.hpp"
#include "rewrite/lines/rewriter.hpp"
#include "rewrite/rewrite.hpp"
#include "waits.hpp"

namespace babytalk {
namespace {

using namespace std::string_literals;

// An anonymous in-memory file: never blocks, so a run cannot deadlock on it.
class MemFile {
 public:
  explicit MemFile(std::string_view contents = {}) : fd_(::memfd_create("driver-test", 0)) {
    EXPECT_GE(fd_, 0);
    write_all(contents);
    ::lseek(fd_, 0, SEEK_SET);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  ~MemFile() { ::close(fd_); }

  int fd() const { return fd_; }
  off_t size() const {
    struct stat info {};
    ::fstat(fd_, &info);
    return info.st_size;
  }
  off_t offset() const { return ::lseek(fd_, 0, SEEK_CUR); }

  std::string contents() const {
    std::string all(static_cast<std::size_t>(size()), '\0');
    EXPECT_EQ(::pread(fd_, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
    return all;
  }

 private:
  void write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      ASSERT_GT(n, 0);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int fd_;
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

struct Options {
  bool skip_words = false;
  bool skip_endings = false;
};

Outcome run_on(int in, Options options, bool line_mode, std::string input = "",
               std::string_view name = "babytalk") {
  MemFile out, err;
  const int status = run_driver(options.skip_words, options.skip_endings, line_mode, input, name,
                                {in, out.fd(), err.fd()});
  return {status, out.contents(), err.contents()};
}

Outcome run_lines(std::string_view stdin_text, Options options) {
  MemFile in(stdin_text);
  return run_on(in.fd(), options, true);
}

Outcome run_single(std::string input, Options options) {
  MemFile in;
  return run_on(in.fd(), options, false, std::move(input));
}

constexpr Options kNoEndings{false, true};

std::vector<std::string> split_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(out.substr(start, nl - start));
  }
  EXPECT_EQ(start, out.size()) << "output does not end in '\\n'";
  return lines;
}

// What the driver writes for these lines when rand() is seeded with seed once.
std::string expected_lines(const std::vector<std::string>& lines, Options options, unsigned seed) {
  std::srand(seed);
  std::string expected;
  for (const auto& line : lines) {
    expected += rewrite_text(line, options.skip_words, options.skip_endings) + '\n';
  }
  return expected;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return text;
}

// Runs line mode and compares with the rewrite under the seed that the driver took from
// the clock: one of the seconds that the run spanned, however slow the machine. The
// earliest is tried first, since the driver seeds as it starts.
void expect_exact_with_endings(const std::vector<std::string>& lines, Options options) {
  const std::time_t started = std::time(nullptr);
  const Outcome run = run_lines(join_lines(lines), options);
  const std::time_t ended = std::time(nullptr);
  EXPECT_EQ(run.status, 0);
  for (std::time_t seed = started; seed <= ended; ++seed) {
    if (run.out == expected_lines(lines, options, static_cast<unsigned>(seed))) return;
  }
  const std::string first = expected_lines(lines, options, static_cast<unsigned>(started));
  const auto differ = std::mismatch(run.out.begin(), run.out.end(), first.begin(), first.end());
  ADD_FAILURE() << "the output is the rewrite under no seed from " << started << " to " << ended
                << "; under the first it differs from byte " << (differ.first - run.out.begin());
}

TEST(LineMode, OneResultLinePerInputLineInOrder) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    Options options = kNoEndings;
  };
  const Case cases[] = {
      {"two lines", "hello\nthe other\n", "h-hewwo dawe\nda odaw\n"},
      {"empty input", "", ""},
      {"one empty line", "\n", "\n"},
      {"empty lines kept", "a\n\n\nb\n", "a\n\n\nb\n"},
      {"last line without newline", "you are\nno love", "u w\nnyo wuv\n"},
      {"carriage return stays", "Really?\r\nNA\r\n", "Weawwy?\r\nNyA\r\n"},
      {"dash line is text", "-p hello\n", "-p h-hewwo dawe\n"},
      {"bytes above 0x7f and NUL", "caf\xc3\xa9 r\0l\xff\n"s, "caf\xc3\xa9 w\0w\xff\n"s},
      {"word pass off", "hello\nplease\n", "hewwo\npwease\n", {true, true}},
  };
  for (const auto& c : cases) {
    const Outcome run = run_lines(c.in, c.options);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST(LineMode, EveryLineWithoutMarkGetsItsEndingAtItsEnd) {
  const Outcome run = run_lines("hello\n\nhi\r\nthe other", {});
  ASSERT_EQ(run.status, 0);
  const auto lines = split_lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_TRUE(is_with_endings(lines[0], "h-hewwo dawe"));
  EXPECT_TRUE(is_with_endings(lines[1], ""));
  EXPECT_TRUE(is_with_endings(lines[2], "hi\r"));
  EXPECT_TRUE(is_with_endings(lines[3], "da odaw"));
}

// Exact output under the known seed also shows the generator is seeded once per run:
// later lines continue the sequence rather than starting it again.
TEST(LineMode, EndingsFollowOneSeededSequenceAcrossLines) {
  expect_exact_with_endings(
      {"Hello! Thank you, this is the best.", "Wait...", "?", "", "Hi. Bye", "Really?", "ok"}, {});
}

TEST(LineMode, PositionalInputIsIgnored) {
  MemFile in("the other\n");
  const Outcome run = run_on(in.fd(), kNoEndings, true, "hello");
  EXPECT_EQ(run.out, "da odaw\n");
}

TEST(SingleMode, RewritesTheInputText) {
  EXPECT_EQ(run_single("hello", kNoEndings).out, "h-hewwo dawe\n");
  EXPECT_EQ(run_single("Really?", {true, true}).out, "Weawwy?\n");
}

TEST(SingleMode, EmptyTextGivesAnEndingOrAnEmptyLine) {
  const Outcome with_ending = run_single("", {});
  EXPECT_EQ(with_ending.status, 0);
  ASSERT_EQ(split_lines(with_ending.out).size(), 1u);
  EXPECT_TRUE(is_with_endings(split_lines(with_ending.out)[0], ""));

  const Outcome without = run_single("", kNoEndings);
  EXPECT_EQ(without.status, 0);
  EXPECT_EQ(without.out, "\n");
}

TEST(SingleMode, DoesNotReadStandardInput) {
  // A directory fails every read, so a run that read it would report an error.
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const Outcome run = run_on(dir, kNoEndings, false, "hello");
  ::close(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "h-hewwo dawe\n");
  EXPECT_EQ(run.err, "");
}

// Text that the rewriter can split in many places, with word-rule matches, marks and
// letters throughout.
std::string long_line(std::size_t size) {
  static const std::string phrase = "Hello! Thank you, this is the best. you are no love? ";
  std::string line;
  while (line.size() < size) line += phrase;
  return line;
}

TEST(LongLines, RewriteEqualsTheWholeLineRewrite) {
  const std::string big = long_line(2 * 1024 * 1024 + 17);
  const std::vector<std::string> lines{"short", big, "", big + "tail", "end"};
  const Outcome run = run_lines(join_lines(lines), kNoEndings);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == expected_lines(lines, kNoEndings, 1)) << "output differs";
}

TEST(LongLines, EveryMarkGetsOneEnding) {
  const std::vector<std::string> lines{long_line(2 * 1024 * 1024), "x",
                                       long_line(1500 * 1024) + "."};
  const Outcome run = run_lines(join_lines(lines), {});
  EXPECT_EQ(run.status, 0);
  const auto out = split_lines(run.out);
  ASSERT_EQ(out.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(is_with_endings(out[i], rewrite_text(lines[i], false, true))) << "line " << i;
  }
}

TEST(LongLines, UnterminatedLongLastLine) {
  const std::string big = long_line(2 * 1024 * 1024 + 5);
  const Outcome run = run_lines("a\n" + big, kNoEndings);
  EXPECT_TRUE(run.out == expected_lines({"a", big}, kNoEndings, 1)) << "output differs";
}

TEST(LongLines, ManyShortLinesAcrossBufferRefills) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) lines.push_back(std::string(i % 101, 'r') + "the");
  const Outcome run = run_lines(join_lines(lines), kNoEndings);
  EXPECT_TRUE(run.out == expected_lines(lines, kNoEndings, 1)) << "output differs";
}

// Short lines around a long one, across many buffer refills, each with its endings under
// the run's one seed: lines rewritten in batches draw in the same order as lines alone.
TEST(LongLines, EndingsAroundALongLineFollowTheSeed) {
  std::vector<std::string> lines{"Hi. Bye", long_line(1500 * 1024), "", "Really?"};
  for (int i = 0; i < 20000; ++i) lines.push_back(std::string(i % 37, 'r') + (i % 3 ? "." : "?!"));
  lines.push_back(long_line(1100 * 1024) + "...");
  lines.push_back("end");
  expect_exact_with_endings(lines, {});
}

// Lines of about the size of a batch of lines rewritten together, and either side of it,
// among short ones: each batch ends after a whole line, however the lines fall.
TEST(LongLines, LinesAroundTheBatchSizeAreExact) {
  std::vector<std::string> lines;
  for (const std::size_t size : {8190u, 8191u, 8192u, 8193u, 20000u}) {
    for (std::size_t i = 0; i < 3; ++i) {
      lines.push_back(long_line(size).substr(0, size));
      lines.push_back(std::string(7 * i, 'r') + "Hi.");
    }
  }
  expect_exact_with_endings(lines, {});
}

// Text made only of the rules' letters and spaces, overlapping matches everywhere: there
// is no byte at which to cut it, so the driver streams it.
std::string unsplittable_line(std::size_t size) {
  static const std::string phrase = "yoyour nanana ove thethe hello ";
  std::string line;
  while (line.size() < size) line += phrase;
  line.resize(size);
  return line;
}

TEST(LongLines, UnsplittableLinesAreExact) {
  const std::string big = unsplittable_line(3 * 1024 * 1024 + 3);
  ASSERT_EQ(Rewriter::split_point(big), 0u);
  const std::vector<std::string> lines{"Hi. Bye", big, "", big + "tail. end", "you"};
  EXPECT_TRUE(run_lines(join_lines(lines), kNoEndings).out == expected_lines(lines, kNoEndings, 1))
      << "output differs";
  // Just long enough to be streamed.
  const std::string streamed = unsplittable_line(1100 * 1024);
  const std::vector<std::string> ended{"Hi. Bye", streamed, "", streamed + "tail. end", "you"};
  expect_exact_with_endings(ended, {});
  expect_exact_with_endings(ended, {.skip_words = true});
}

// Waits until the driver has written some of a long line before sending its '\n'.
void expect_output_before_the_line_ends(const std::string& big) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  MemFile out, err;
  std::thread driver([&] {
    run_driver(false, true, true, "", "babytalk", {input[0], out.fd(), err.fd()});
  });
  std::size_t sent = 0;
  while (sent < big.size()) {
    const ssize_t n = ::write(input[1], big.data() + sent, big.size() - sent);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (out.size() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const off_t written_before_newline = out.size();
  ASSERT_EQ(::write(input[1], "\n", 1), 1);
  ::close(input[1]);
  driver.join();
  ::close(input[0]);
  EXPECT_GT(written_before_newline, 0);
  EXPECT_TRUE(out.contents() == rewrite_text(big, false, true) + '\n') << "output differs";
}

TEST(LongLines, OutputStartsBeforeTheLineEnds) {
  expect_output_before_the_line_ends(long_line(4 * 1024 * 1024));
  expect_output_before_the_line_ends(unsplittable_line(4 * 1024 * 1024));
}

TEST(NonBlockingDescriptors, WaitInsteadOfFailing) {
  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(output, O_NONBLOCK), 0);
  // Enough output to fill the pipe many times over while the reader is slow.
  std::vector<std::string> lines{"hello", "the other"};
  for (int i = 0; i < 8000; ++i) lines.push_back("no love " + std::to_string(i));
  const std::string text = join_lines(lines);

  std::thread writer([&] {
    for (std::size_t sent = 0; sent < text.size();) {
      pollfd ready{input[1], POLLOUT, 0};
      ::poll(&ready, 1, -1);
      const ssize_t n =
          ::write(input[1], text.data() + sent, std::min<std::size_t>(4096, text.size() - sent));
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    ::close(input[1]);
  });
  std::string received;
  std::thread reader([&] {
    char block[1024];
    for (;;) {
      pollfd ready{output[0], POLLIN, 0};
      ::poll(&ready, 1, -1);
      const ssize_t n = ::read(output[0], block, sizeof block);
      if (n == 0) break;
      if (n > 0) received.append(block, static_cast<std::size_t>(n));
    }
  });
  MemFile err;
  const int status = run_driver(false, true, true, "", "babytalk", {input[0], output[1], err.fd()});
  ::close(output[1]);
  writer.join();
  reader.join();
  ::close(input[0]);
  ::close(output[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err.contents(), "");
  EXPECT_TRUE(received == expected_lines(lines, kNoEndings, 1)) << "output differs";
}

TEST(WriteErrors, ReportedOnceWithStatusOne) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const int closed = 999;
  ASSERT_EQ(::fcntl(closed, F_GETFD), -1);
  int broken[2];
  ASSERT_EQ(::pipe(broken), 0);
  ::close(broken[0]);
  auto* previous = std::signal(SIGPIPE, SIG_IGN);

  struct Case {
    const char* name;
    int out;
    const char* message;
  };
  const Case cases[] = {
      {"full device", full, "prog: write error: No space left on device\n"},
      {"closed output", closed, "prog: write error: Bad file descriptor\n"},
      {"broken pipe", broken[1], "prog: write error: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    for (const bool line_mode : {false, true}) {
      MemFile in("one\ntwo\nthree\n"), err;
      const int status =
          run_driver(false, false, line_mode, "hello", "prog", {in.fd(), c.out, err.fd()});
      EXPECT_EQ(status, 1) << c.name << (line_mode ? " in line mode" : "");
      EXPECT_EQ(err.contents(), c.message) << c.name << (line_mode ? " in line mode" : "");
    }
  }
  std::signal(SIGPIPE, previous);
  ::close(broken[1]);
  ::close(full);
}

TEST(WriteErrors, StopReading) {
  std::string many;
  while (many.size() < 8 * 1024 * 1024) many += "some line\n";
  MemFile in(many), err;
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(run_driver(false, true, true, "", "babytalk", {in.fd(), full, err.fd()}), 1);
  ::close(full);
  EXPECT_EQ(err.contents(), "babytalk: write error: No space left on device\n");
  EXPECT_LT(in.offset(), in.size() / 2) << "kept reading after the output failed";
}

TEST(ReadErrors, DirectoryAsInput) {
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const Outcome run = run_on(dir, {}, true, "", "prog");
  ::close(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "prog: read error: Is a directory\n");
}

// A pseudo-terminal whose other side has closed gives its remaining data, then EIO.
int terminal_that_fails_after(std::string_view data) {
  const int primary = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (primary < 0 || ::grantpt(primary) != 0 || ::unlockpt(primary) != 0) return -1;
  const int secondary = ::open(::ptsname(primary), O_RDWR | O_NOCTTY);
  if (secondary < 0) return -1;
  termios raw{};
  ::tcgetattr(secondary, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(secondary, TCSANOW, &raw);
  if (::write(secondary, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return -1;
  ::tcdrain(secondary);
  ::close(secondary);
  return primary;
}

TEST(ReadErrors, LinesReadBeforeTheErrorAreWrittenFirst) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"whole lines", "hello\nno love\n", "h-hewwo dawe\nnyo wuv\n"},
      {"part of a line", "hello\nno lo", "h-hewwo dawe\nnyo wo\n"},
  };
  for (const auto& c : cases) {
    const int terminal = terminal_that_fails_after(c.in);
    ASSERT_GE(terminal, 0) << "no pseudo-terminal";
    const Outcome run = run_on(terminal, kNoEndings, true, "", "prog");
    ::close(terminal);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, "prog: read error: Input/output error\n") << c.name;
  }
}

// Everything a descriptor receives until its other end closes, read as it comes.
std::string read_to_end(int fd, std::chrono::microseconds pause_after_each_read = {}) {
  std::string received;
  char block[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, -1);
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) continue;
    received.append(block, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(pause_after_each_read);
  }
  return received;
}

// A non-blocking pipe takes only what fits in one write: the rest of a line longer than
// the pipe must follow in more writes, in line mode and for a single text alike.
TEST(NonBlockingDescriptors, ALineLongerThanThePipeIsWrittenWhole) {
  const std::string line = long_line(300000);
  for (const bool line_mode : {true, false}) {
    int output[2];
    ASSERT_EQ(::pipe2(output, O_NONBLOCK), 0);
    ASSERT_EQ(::fcntl(output[1], F_SETPIPE_SZ, 64 * 1024), 64 * 1024);
    std::string received;
    std::thread reader([&] { received = read_to_end(output[0]); });
    MemFile in(line + '\n'), err;
    const int status =
        run_driver(false, true, line_mode, line, "babytalk", {in.fd(), output[1], err.fd()});
    ::close(output[1]);
    reader.join();
    ::close(output[0]);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.contents(), "");
    EXPECT_EQ(received.size(), rewrite_text(line, false, true).size() + 1)
        << (line_mode ? "line mode" : "single text");
  }
}

// Counts the signals the handler catches, and does nothing else, so that a call it
// interrupts fails with EINTR (the handler is installed without SA_RESTART).
std::atomic<int> signals_caught{0};
void count_signal(int) {
  signals_caught.fetch_add(1, std::memory_order_relaxed);
}

class InterruptingHandler {
 public:
  explicit InterruptingHandler(int signal) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    EXPECT_EQ(::sigaction(signal_, &action, &previous_), 0);
  }
  InterruptingHandler(const InterruptingHandler&) = delete;
  InterruptingHandler& operator=(const InterruptingHandler&) = delete;
  ~InterruptingHandler() { ::sigaction(signal_, &previous_, nullptr); }

 private:
  int signal_;
  struct sigaction previous_ {};
};

// The driver's thread is signalled every 100 us while the pipe it writes to drains
// slowly, so that most signals arrive while it waits in write(2) (blocking pipe) or in
// poll(2) (non-blocking pipe): each wait must start again, and no byte may be lost.
TEST(Signals, InterruptedWritesAndWaitsGoOn) {
  const InterruptingHandler handler(SIGUSR1);
  std::vector<std::string> lines{long_line(200000)};
  for (int i = 0; i < 40000; ++i) lines.push_back("no love " + std::to_string(i));
  lines.push_back(long_line(100000));
  const std::string expected = expected_lines(lines, kNoEndings, 1);
  for (const int flags : {0, O_NONBLOCK}) {
    int output[2];
    ASSERT_EQ(::pipe2(output, flags), 0);
    MemFile in(join_lines(lines)), err;
    signals_caught = 0;
    std::atomic<bool> done{false};
    int status = -1;
    std::thread driver([&] {
      status = run_driver(false, true, true, "", "babytalk", {in.fd(), output[1], err.fd()});
      done = true;
      ::close(output[1]);
    });
    // The driver's thread is joined only after the last signal, so its handle stays valid.
    std::thread signaller([&, target = driver.native_handle()] {
      while (!done) {
        ::pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    const std::string received = read_to_end(output[0], std::chrono::microseconds(200));
    signaller.join();
    driver.join();
    ::close(output[0]);
    const char* const pipe = flags == 0 ? "blocking pipe" : "non-blocking pipe";
    EXPECT_GT(signals_caught.load(), 0) << pipe;
    EXPECT_EQ(status, 0) << pipe;
    EXPECT_EQ(err.contents(), "") << pipe;
    EXPECT_TRUE(received == expected)
        << pipe << ": output differs, " << received.size() << " of " << expected.size() << " bytes";
  }
}

// Runs `work` on a thread of its own, and tells where that thread waits in the kernel.
class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          task_ = ::gettid();
          work();
          done_ = true;
        }) {}
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { join(); }

  test::Waiting wait_until_sleeping_in(std::string_view where) const {
    while (task_ == 0) std::this_thread::yield();
    return test::wait_until_sleeping_in(test::task_of_this_process(task_), where,
                                        [this] { return done_.load(); });
  }

  // Signals the thread and returns once its handler has run (count_signal counts it), or
  // after a minute that guards against a hang.
  void interrupt(int signal) {
    const int before = signals_caught.load();
    ::pthread_kill(thread_.native_handle(), signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (signals_caught.load() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<pid_t> task_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;  // last, so that it starts once the rest is there
};

// Where the worker waits on a pipe: poll(2) for a non-blocking one, the pipe otherwise.
std::string_view wait_on_pipe(int flags) {
  return flags & O_NONBLOCK ? "poll" : "pipe";
}

// Interrupts the worker once it is known to wait, and tells whether it waits again after
// the signal: the two results, or the first alone when the worker never waited.
std::pair<test::Waiting, test::Waiting> interrupt_while_waiting(WorkerThread& worker,
                                                                std::string_view where) {
  const test::Waiting first = worker.wait_until_sleeping_in(where);
  if (first != test::Waiting::there) return {first, first};
  worker.interrupt(SIGUSR1);
  return {first, worker.wait_until_sleeping_in(where)};
}

// Standard input with nothing in it at the first read, and still nothing when a signal
// cuts the wait for it short: the driver waits again, and takes the lines written once it
// is known to wait, whether the pipe blocks or not.
TEST(Waits, EmptyInputIsWaitedForAndTheWaitResumedAfterASignal) {
  const InterruptingHandler handler(SIGUSR1);
  for (const int flags : {O_NONBLOCK, 0}) {
    int input[2];
    ASSERT_EQ(::pipe2(input, flags), 0);
    MemFile out, err;
    int status = -1;
    WorkerThread driver([&] {
      status = run_driver(false, true, true, "", "babytalk", {input[0], out.fd(), err.fd()});
    });
    const auto [first, again] = interrupt_while_waiting(driver, wait_on_pipe(flags));
    ASSERT_EQ(::write(input[1], "hello\nno love\n", 14), 14);
    ::close(input[1]);
    driver.join();
    ::close(input[0]);
    if (first == test::Waiting::not_shown) GTEST_SKIP() << "the kernel does not show waits";
    const char* const pipe = flags ? "non-blocking input" : "blocking input";
    EXPECT_EQ(first, test::Waiting::there) << pipe << ": the first read did not wait";
    EXPECT_EQ(again, test::Waiting::there) << pipe << ": the signal ended the wait";
    EXPECT_EQ(status, 0) << pipe;
    EXPECT_EQ(out.contents(), "h-hewwo dawe\nnyo wuv\n") << pipe;
    EXPECT_EQ(err.contents(), "") << pipe;
  }
}

// The text and the help, each written to a pipe that is full when they start, with a
// signal cutting the wait short: the write is made again, and all of it arrives once the
// pipe is drained.
TEST(Waits, AFullOutputIsWaitedForAndTheWaitResumedAfterASignal) {
  const InterruptingHandler handler(SIGUSR1);
  struct Writer {
    const char* name;
    std::function<int(int)> write;
    std::string text;
  };
  const Writer writers[] = {
      {"text",
       [](int out) {
         MemFile in, err;
         const int status =
             run_driver(false, true, false, "hello", "babytalk", {in.fd(), out, err.fd()});
         return status == 0 && err.contents().empty() ? 0 : -1;
       },
       "h-hewwo dawe\n"},
      {"help",
       [](int out) {
         DescriptorBuffer buffer(out);
         std::ostream stream(&buffer);
         stream << program_help("babytalk") << std::flush;
         return stream.good() ? 0 : errno;
       },
       program_help("babytalk")},
  };
  for (const Writer& writer : writers) {
    for (const int flags : {O_NONBLOCK, 0}) {
      int output[2];
      ASSERT_EQ(::pipe2(output, flags), 0);
      const std::size_t held = test::fill_pipe(output[1]);
      int result = -1;
      WorkerThread worker([&] { result = writer.write(output[1]); });
      const auto [first, again] = interrupt_while_waiting(worker, wait_on_pipe(flags));
      std::string received;
      std::thread reader([&] { received = read_to_end(output[0]); });
      worker.join();
      ::close(output[1]);
      reader.join();
      ::close(output[0]);
      if (first == test::Waiting::not_shown) GTEST_SKIP() << "the kernel does not show waits";
      const std::string row = std::string(writer.name) + (flags ? ", non-blocking" : ", blocking");
      EXPECT_EQ(first, test::Waiting::there) << row << ": the write did not wait";
      EXPECT_EQ(again, test::Waiting::there) << row << ": the signal ended the wait";
      EXPECT_EQ(result, 0) << row;
      EXPECT_TRUE(received == std::string(held, 'f') + writer.text)
          << row << ": " << received.size() << " bytes of " << held + writer.text.size();
    }
  }
}

// What the stream buffer is given arrives whole and in order, whether it fits the
// buffer, overflows it byte by byte, or is longer than it; a failed write fails the
// stream with its reason in errno.
TEST(DescriptorBuffer, WritesEveryPieceInOrderAndReportsAFailure) {
  MemFile out;
  std::string expected = "short ";
  {
    DescriptorBuffer buffer(out.fd());
    std::ostream stream(&buffer);
    stream << "short ";
    for (int i = 0; i < 5000; ++i) stream.put(char('a' + i % 26));
    for (int i = 0; i < 5000; ++i) expected += char('a' + i % 26);
    const std::string long_piece(10000, 'l');
    stream << long_piece << ' ' << 42 << std::flush;
    expected += long_piece + " 42";
    EXPECT_TRUE(stream.good());
  }
  EXPECT_TRUE(out.contents() == expected) << out.contents().size() << " of " << expected.size();

  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const std::size_t size : {1u, 10000u}) {
    DescriptorBuffer buffer(full);
    std::ostream stream(&buffer);
    errno = 0;
    stream << std::string(size, 'x') << std::flush;
    EXPECT_FALSE(stream.good()) << size;
    EXPECT_EQ(errno, ENOSPC) << size;
  }
  ::close(full);
}

// Messages that a message-preserving socket received, one per write(2), until it closed.
std::vector<std::string> receive_messages(int socket) {
  std::vector<std::string> messages;
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "recv: " << std::strerror(errno);
      break;
    }
    messages.push_back(buffer.substr(0, static_cast<std::size_t>(n)));
  }
  return messages;
}

std::vector<std::string> messages_written(const std::string& input, Options options,
                                          bool line_mode) {
  int sockets[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
  std::vector<std::string> messages;
  std::thread receiver([&] { messages = receive_messages(sockets[1]); });
  MemFile in(input), err;
  EXPECT_EQ(run_driver(options.skip_words, options.skip_endings, line_mode, input, "babytalk",
                       {in.fd(), sockets[0], err.fd()}),
            0);
  ::shutdown(sockets[0], SHUT_WR);
  receiver.join();
  ::close(sockets[0]);
  ::close(sockets[1]);
  return messages;
}

// Each output line goes out in one write of its own, however many lines were rewritten
// together: a message-preserving socket receives one message per line.
TEST(OutputLines, OneWriteEachWhetherRewrittenAloneOrTogether) {
  std::vector<std::string> lines{"", "hello", "", "Hi. Bye"};
  for (int i = 0; i < 3000; ++i) lines.push_back(std::string(i % 23, 'r') + (i % 2 ? "." : ""));
  for (const std::size_t size : {8190u, 8192u, 8193u, 20000u}) {
    lines.push_back(long_line(size).substr(0, size));
    lines.push_back("the end?");
  }
  const std::string input = join_lines(lines);
  for (const Options options : {kNoEndings, Options{}}) {
    const std::vector<std::string> messages = messages_written(input, options, true);
    ASSERT_EQ(messages.size(), lines.size()) << "endings " << !options.skip_endings;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(messages[i].find('\n'), messages[i].size() - 1) << "line " << i;
      const std::string rewritten = rewrite_text(lines[i], false, true);
      if (options.skip_endings) {
        ASSERT_EQ(messages[i], rewritten + '\n') << "line " << i;
      } else {
        ASSERT_TRUE(is_with_endings(messages[i].substr(0, messages[i].size() - 1), rewritten))
            << "line " << i;
      }
    }
  }
  const std::vector<std::string> single = messages_written("one\ntext", kNoEndings, false);
  EXPECT_EQ(single, std::vector<std::string>{rewrite_text("one\ntext", false, true) + '\n'});
}

}  // namespace
}  // namespace babytalk
