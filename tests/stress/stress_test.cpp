// The program under sizes far beyond everyday use: one huge line, millions of lines,
// the longest argument Linux accepts and ten thousand arguments. Each case checks the
// whole output as it streams past and the child's peak resident memory. Memory bounds
// are on the growth over a small run of the same command, which holds whatever the
// program needs at all (and, in a cross build, the emulator that runs it).
//
// BABYTALK_STRESS_SCALE, a fraction in (0, 1], shrinks the huge line and the line count
// for a quick run while the harness itself is being worked on; unset, the full sizes run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "child.hpp"
#include "reference.hpp"
#include "rewrite/rules.hpp"

namespace {

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;
const std::string program = BABYTALK_PROGRAM;

double read_size_scale() {
  const char* text = std::getenv("BABYTALK_STRESS_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  if (*end != '\0' || !(scale > 0.0 && scale <= 1.0)) {
    // A typo must not quietly run the full sizes, or none at all.
    std::fprintf(stderr, "BABYTALK_STRESS_SCALE must be a number in (0, 1], not \"%s\"\n", text);
    std::exit(2);
  }
  return scale;
}

const double size_scale = read_size_scale();

// `full`, shrunk by BABYTALK_STRESS_SCALE, and never below 1.
std::size_t scaled(std::size_t full) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(full) * size_scale));
}

std::string repeat(std::string_view block, std::size_t times) {
  std::string text;
  text.reserve(block.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += block;
  return text;
}

// The rewrite without endings, as the reference computes it.
std::string plain_rewrite(const std::string& text) {
  return babytalk::reference::rewrite_text(text, false, true);
}

void report_peak(const std::string& what, long peak_rss_kib,
                 const std::string& property = "peak_rss_kib") {
  std::cout << "[ peak rss ] " << what << ": " << peak_rss_kib << " KiB (" << peak_rss_kib / 1024
            << " MiB)\n";
  testing::Test::RecordProperty(property, std::to_string(peak_rss_kib));
}

// The peak resident memory, in bytes, of the program run with `args` on the small input
// that `feed` writes, its output discarded.
std::size_t small_run_peak(const std::vector<std::string>& args, const stress::Feeder& feed) {
  const stress::ChildResult result =
      stress::run_child(program, args, feed, [](std::string_view) {});
  EXPECT_EQ(result.exit_status, 0)
      << "small run: signal " << result.signal << ", stderr: " << result.error_output;
  report_peak("the same command on a small input", result.peak_rss_kib, "small_run_peak_rss_kib");
  return static_cast<std::size_t>(result.peak_rss_kib) * kib;
}

// Writes `block` `times` times, in large writes.
stress::Feeder repeated_input(std::string block, std::size_t times) {
  return [block = std::move(block), times](int fd) {
    const std::size_t per_write = std::max<std::size_t>(1, mib / block.size());
    const std::string chunk = repeat(block, per_write);
    for (std::size_t done = 0; done < times; done += per_write) {
      const std::size_t count = std::min(per_write, times - done);
      if (!stress::write_all(fd, std::string_view(chunk).substr(0, count * block.size()))) return;
    }
  };
}

stress::Feeder no_input() {
  return [](int) {};
}

// Compares a stream, chunk by chunk, with `block` repeated `times` times and a '\n',
// without ever holding the whole expected text.
class RepeatedOutput {
 public:
  RepeatedOutput(std::string block, std::size_t times)
      : block_(std::move(block)), expected_size_(block_.size() * times + 1) {}

  void consume(std::string_view chunk) {
    while (!chunk.empty() && mismatch_at_ == npos) {
      const std::size_t n = std::min(chunk.size(), segment_left());
      if (!matches(chunk.substr(0, n))) mismatch_at_ = received_;
      received_ += n;
      chunk.remove_prefix(n);
    }
    if (mismatch_at_ == npos) received_ += chunk.size();
  }

  std::size_t received() const { return received_; }
  std::size_t expected_size() const { return expected_size_; }
  // The offset of the first wrong byte, or npos.
  std::size_t mismatch_at() const { return mismatch_at_; }
  static constexpr std::size_t npos = std::string::npos;

 private:
  // Bytes up to the end of the current block, or of the whole text.
  std::size_t segment_left() const {
    if (received_ >= expected_size_ - 1) return std::string::npos;
    return std::min(block_.size() - received_ % block_.size(), expected_size_ - 1 - received_);
  }

  bool matches(std::string_view piece) const {
    if (received_ >= expected_size_ - 1) return piece == "\n" && received_ == expected_size_ - 1;
    return std::string_view(block_).substr(received_ % block_.size(), piece.size()) == piece;
  }

  std::string block_;
  std::size_t expected_size_;
  std::size_t received_ = 0;
  std::size_t mismatch_at_ = npos;
};

// Hands complete lines, without their '\n', to a check, and counts them.
class LineReader {
 public:
  explicit LineReader(std::function<void(std::size_t number, std::string_view line)> check)
      : check_(std::move(check)) {}

  void consume(std::string_view chunk) {
    for (std::size_t newline; (newline = chunk.find('\n')) != std::string_view::npos;) {
      partial_.append(chunk.substr(0, newline));
      check_(++lines_, partial_);
      partial_.clear();
      chunk.remove_prefix(newline + 1);
    }
    partial_.append(chunk);
  }

  std::size_t lines() const { return lines_; }
  const std::string& unterminated() const { return partial_; }

 private:
  std::function<void(std::size_t, std::string_view)> check_;
  std::string partial_;
  std::size_t lines_ = 0;
};

bool is_table_ending(std::string_view text) {
  return std::find(babytalk::endings.begin(), babytalk::endings.end(), text) !=
         babytalk::endings.end();
}

// Runs `babytalk -p --nre` on one line made of `block` repeated to about `size` bytes
// and checks the output byte for byte; returns the child's peak resident memory in bytes
// above that of a line of one block. The block must be one whose rewrite does not depend
// on its neighbours.
std::size_t rewrite_one_huge_line(const std::string& block, std::size_t size) {
  const std::string block_out = plain_rewrite(block);
  if (plain_rewrite(repeat(block, 3)) != repeat(block_out, 3)) {
    ADD_FAILURE() << "the rewrite of \"" << block << "\" depends on its neighbours";
    return 0;
  }
  const std::size_t times = (size + block.size() - 1) / block.size();
  const std::size_t line_size = times * block.size();

  RepeatedOutput output(block_out, times);
  const stress::ChildResult result =
      stress::run_child(program, {program, "-p", "--nre"}, repeated_input(block, times),
                        [&](std::string_view chunk) { output.consume(chunk); });

  EXPECT_EQ(result.exit_status, 0)
      << "signal " << result.signal << ", stderr: " << result.error_output;
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(output.mismatch_at(), RepeatedOutput::npos) << "first wrong output byte";
  EXPECT_EQ(output.received(), output.expected_size());
  report_peak("babytalk -p --nre, one line of " + std::to_string(line_size) + " bytes",
              result.peak_rss_kib);
  const std::size_t peak = static_cast<std::size_t>(result.peak_rss_kib) * kib;
  const std::size_t small_peak = small_run_peak({program, "-p", "--nre"}, repeated_input(block, 1));
  return peak > small_peak ? peak - small_peak : 0;
}

TEST(Stress, LineOf256MiBIsRewrittenExactlyInBoundedMemory) {
  // ';' occurs in no rule, so no match crosses a block boundary: the rewrite of the
  // line is the rewrite of one block, repeated, and the program can rewrite the line a
  // piece at a time. Its memory must not grow with the line: a 256 MiB line may cost
  // the pieces' buffers, not a copy of itself.
  const std::size_t size = scaled(256 * mib);
  const std::size_t growth = rewrite_one_huge_line("hello there, the love of my life; ", size);
  EXPECT_LT(growth, 30 * mib);
}

TEST(Stress, LineMadeOnlyOfPatternBytesIsRewrittenExactly) {
  // Every byte of the block occurs in some pattern, so no single byte marks a safe place
  // to cut the line: the program may have to hold it whole.
  const std::size_t size = scaled(64 * mib);
  const std::size_t growth = rewrite_one_huge_line("hello there the love you are ", size);
  // Held whole, the line costs several copies of itself (the read buffer grown by half
  // each time, the passes' buffers and the output). The bound catches memory that grows
  // faster than the line, not a copy more or less.
  EXPECT_LT(growth, 12 * size);
}

TEST(Stress, FiveMillionLinesComeOutInOrderInFlatMemory) {
  const std::size_t line_count = scaled(5'000'000);
  // Digits occur in no rule, so each line is the prefix's rewrite and its number.
  const std::string prefix = "love line ";
  const std::string prefix_out = plain_rewrite(prefix);
  for (const char* number : {"1", "4999999"}) {
    ASSERT_EQ(plain_rewrite(prefix + number), prefix_out + number);
  }

  const auto numbered_lines = [&prefix](std::size_t count) -> stress::Feeder {
    return [&prefix, count](int fd) {
      std::string chunk;
      for (std::size_t n = 1; n <= count; ++n) {
        chunk += prefix;
        chunk += std::to_string(n);
        chunk += '\n';
        if (chunk.size() >= 64 * kib || n == count) {
          if (!stress::write_all(fd, chunk)) return;
          chunk.clear();
        }
      }
    };
  };

  std::size_t wrong_lines = 0;
  std::string first_wrong;
  LineReader reader([&](std::size_t number, std::string_view line) {
    // The line's text, a space and one ending of the table.
    const std::string head = prefix_out + std::to_string(number) + ' ';
    const bool ok =
        line.substr(0, head.size()) == head && is_table_ending(line.substr(head.size()));
    if (!ok && wrong_lines++ == 0) {
      first_wrong = "line " + std::to_string(number) + ": " + std::string(line);
    }
  });
  const stress::ChildResult result =
      stress::run_child(program, {program, "-p"}, numbered_lines(line_count),
                        [&](std::string_view chunk) { reader.consume(chunk); });

  EXPECT_EQ(result.exit_status, 0)
      << "signal " << result.signal << ", stderr: " << result.error_output;
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(reader.lines(), line_count);
  EXPECT_EQ(reader.unterminated(), "");
  EXPECT_EQ(wrong_lines, 0u) << first_wrong;
  report_peak("babytalk -p, " + std::to_string(line_count) + " short lines", result.peak_rss_kib);
  // A thousand lines fill every buffer that a batch of lines needs; five million may
  // cost no more. A leak of eight bytes a line would be 40 MB.
  const std::size_t small_peak = small_run_peak({program, "-p"}, numbered_lines(1000));
  EXPECT_LT(static_cast<std::size_t>(result.peak_rss_kib) * kib, small_peak + 8 * mib);
}

TEST(Stress, LongestArgumentIsRewrittenExactly) {
  // Linux caps one argument at 128 KiB including its terminating NUL.
  const std::size_t size = 128 * kib - 1;
  const std::string sentence = "Hello! Thank you, this is the best. No love for those there? ";
  const std::string text = repeat(sentence, size / sentence.size() + 1).substr(0, size);

  std::string output;
  const stress::ChildResult result =
      stress::run_child(program, {program, "--nre", text}, no_input(),
                        [&](std::string_view chunk) { output.append(chunk); });

  EXPECT_EQ(result.exit_status, 0)
      << "signal " << result.signal << ", stderr: " << result.error_output;
  EXPECT_EQ(result.error_output, "");
  EXPECT_TRUE(output == plain_rewrite(text) + "\n")
      << "output of " << output.size() << " bytes differs from the reference";
  report_peak("babytalk --nre, one argument of " + std::to_string(size) + " bytes",
              result.peak_rss_kib);
}

TEST(Stress, TenThousandArgumentsAreAllParsedInOrder) {
  // The text, then surplus plain words, repeated flags and undeclared keys in turn.
  std::vector<std::string> args = {program, "hello"};
  std::string notices;
  for (std::size_t i = 1; args.size() < 10'000 + 1; ++i) {
    if (i % 3 == 0) {
      args.push_back("world");
    } else if (i % 3 == 1) {
      args.push_back("--nre");
    } else {
      args.push_back("--key" + std::to_string(i));
      notices += "unrecognised commandline argument: key" + std::to_string(i) + "\n";
    }
  }

  std::string output;
  const stress::ChildResult result = stress::run_child(
      program, args, no_input(), [&](std::string_view chunk) { output.append(chunk); });

  EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
  EXPECT_EQ(output, plain_rewrite("hello") + "\n");
  EXPECT_TRUE(result.error_output == notices)
      << "standard error holds " << result.error_output.size() << " bytes, expected "
      << notices.size() << "; it begins: " << result.error_output.substr(0, 200);
  report_peak("babytalk with 10000 arguments", result.peak_rss_kib);
}

}  // namespace
