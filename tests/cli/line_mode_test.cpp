// Line mode through real pipes and with bytes that a text-mode reader could mangle.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "ending_match.hpp"
#include "program.hpp"

namespace babytalk::cli {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto kLineTimeout = 5s;

// Each end is owned here and -1 marks an end that is already closed, so an end closed early in a
// test is not closed again by the destructor. A copy would close the same numbers twice.
struct Pipe {
  // O_CLOEXEC keeps the child from holding these descriptors after execve. A child still holding
  // the write end of its own input would never see that input end.
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() { close_end(fds[0]); }
  void close_write() { close_end(fds[1]); }
  int read_end() const { return fds[0]; }
  int write_end() const { return fds[1]; }

 private:
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds[2] = {-1, -1};
};

// A short write counts as failure, which suits the few bytes that each exchange sends.
bool write_text(int fd, std::string_view text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Each result must arrive while the program still waits for the next line: a program
// that batched its output would leave read_line to time out.
TEST(LineMode, EachResultArrivesBeforeTheNextLineIsSent) {
  struct Exchange {
    std::string line;
    std::string plain;  // the result with endings off
  };
  const Exchange exchanges[] = {
      {"hello\n", "h-hewwo dawe"},
      {"thank you. bye!\n", "t-thank u. bai!"},
      {"\n", ""},
      {"no love?\n", "nyo wuv?"},
  };
  for (const bool endings : {false, true}) {
    Pipe in, out;
    MemFile err;
    std::vector<std::string> args = {"babytalk", "-p"};
    if (!endings) args.push_back("--nre");
    Child child(args, {in.read_end(), out.write_end(), err.fd()});
    // With the parent's copy of the output's write end closed, the child's exit ends the stream,
    // and read_line returns at once instead of waiting out its timeout.
    in.close_read();
    out.close_write();
    // Shared by all exchanges, because one read may bring bytes past the newline that belong to a
    // later result.
    std::string pending;
    for (const auto& exchange : exchanges) {
      ASSERT_TRUE(write_text(in.write_end(), exchange.line));
      const auto result = read_line(out.read_end(), pending, kLineTimeout);
      ASSERT_TRUE(result) << "no result within the timeout for " << exchange.line;
      // A result from read_line includes its '\n', so the size is at least 1 and the subtraction
      // cannot wrap.
      const std::string_view text(result->data(), result->size() - 1);
      if (endings) {
        EXPECT_TRUE(is_with_endings(text, exchange.plain));
      } else {
        EXPECT_EQ(text, exchange.plain);
      }
    }
    // Closing the last write end is what tells the child that its input is over; without it the
    // wait below would time out.
    in.close_write();
    const auto ending = child.wait_for(kLineTimeout);
    ASSERT_TRUE(ending) << "still running after the end of input";
    EXPECT_EQ(ending->status, 0);
    EXPECT_EQ(pending, "");
    EXPECT_EQ(err.contents(), "");
  }
}

TEST(LineMode, BytesPassThroughUnchanged) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The s suffix keeps the bytes after a NUL: "he\0llo\0\nlo\0ve\n"s has 14 bytes, while a plain
  // literal would stop after "he".
  const Case cases[] = {
      {"carriage returns stay in the line", "hello\r\nlove\r\n", "h-hewwo dawe\r\nwuv\r\n"},
      {"bytes above 0x7f", "h\xc3\xa9llo w\xff\x80rld\n", "h\xc3\xa9wwo w\xff\x80wwd\n"},
      {"NUL bytes", "he\0llo\0\nlo\0ve\n"s, "he\0wwo\0\nwo\0ve\n"s},
      {"last line without a newline", "one\ntwo", "onye\ntwo\n"},
      {"empty lines", "\n\nhello\n\n", "\n\nh-hewwo dawe\n\n"},
  };
  for (const auto& c : cases) {
    const Result result = run({"babytalk", "-p", "--nre"}, c.in);
    EXPECT_EQ(result.ending.status, 0) << c.name;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
  }
}

TEST(LineMode, EndingOfACrlfLineComesAfterTheCarriageReturn) {
  const Result result = run({"babytalk", "-p"}, "hello\r\nbye.\r\n");
  EXPECT_EQ(result.ending.status, 0);
  const auto first_end = result.out.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_TRUE(is_with_endings(result.out.substr(0, first_end), "h-hewwo dawe\r"));
  // The count leaves out the first line with its newline (first_end + 1 bytes) and the final
  // newline. For "ab\r\ncd\r\n", first_end is 3 and the size 8, so 3 bytes from index 4 give
  // "cd\r".
  EXPECT_TRUE(is_with_endings(result.out.substr(first_end + 1, result.out.size() - first_end - 2),
                              "bai.\r"));
  EXPECT_EQ(result.out.back(), '\n');
}

}  // namespace
}  // namespace babytalk::cli
