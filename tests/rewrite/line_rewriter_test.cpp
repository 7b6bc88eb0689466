// LineRewriter: lines given in pieces of any size come back as each line's rewrite, each
// as soon as its line is complete; a long line comes back in parts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lost_path.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/rewrite.hpp"
#include "text_cases.hpp"

namespace babytalk {
namespace {

struct Flags {
  bool skip_words;
  bool skip_endings;
};
constexpr Flags all_flags[] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::string what(Flags flags) {
  return std::string(flags.skip_words ? "words off" : "words on") +
         (flags.skip_endings ? ", endings off" : ", endings on");
}

// Every output lines has ready, appended to out.
void take_ready(LineRewriter& lines, std::string& out) {
  for (std::string_view ready; !(ready = lines.next_output()).empty();) out += ready;
}

// Hands input to lines in pieces of at most `piece` bytes; after each, takes every output
// ready and calls check(output so far, bytes given so far). The input is not ended.
template <typename Check>
std::string give_without_end(LineRewriter& lines, std::string_view input, std::size_t piece,
                             Check check) {
  std::string out;
  for (std::size_t given = 0; given < input.size();) {
    const std::span<char> space = lines.input_space();
    const std::size_t count = std::min({piece, space.size(), input.size() - given});
    std::memcpy(space.data(), input.data() + given, count);
    lines.add_input(count);
    given += count;
    take_ready(lines, out);
    check(out, given);
  }
  return out;
}

// The same, and then the end of the input and what it brings.
template <typename Check>
std::string give_in_pieces(LineRewriter& lines, std::string_view input, std::size_t piece,
                           Check check) {
  std::string out = give_without_end(lines, input, piece, check);
  lines.end_input();
  take_ready(lines, out);
  return out;
}

// Each line's rewrite, under one seed, and where each line ends in the input.
struct Expected {
  std::vector<std::string> rewrites;
  std::vector<std::size_t> line_ends;
};

Expected expected_for(const std::vector<std::string>& lines, Flags flags, unsigned seed) {
  Expected expected;
  std::srand(seed);
  std::size_t end = 0;
  for (const std::string& line : lines) {
    expected.rewrites.push_back(rewrite_text(line, flags.skip_words, flags.skip_endings) + '\n');
    end += line.size() + 1;
    expected.line_ends.push_back(end);
  }
  return expected;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

// Whatever the pieces, the output so far is exactly the rewrite of every line completed
// so far: nothing of a complete line is held back, and nothing of an incomplete one (none
// of these is long) comes early.
TEST(LineRewriter, GivesEveryCompleteLineAtOnceWhateverThePieces) {
  std::vector<std::string> lines{"", "Hi. Bye", "", "?", "hello\r", "no mark"};
  // The rules' alphabet holds '\n': each random text makes one line or more.
  for (const std::string& text : test::random_texts(test::rule_alphabet(), 300, 40, 17)) {
    for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
      end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
    }
  }
  for (const std::size_t size : {8191u, 8192u, 8193u, 30000u}) {
    lines.push_back(std::string(size, 'r'));
    lines.push_back("you are.");
  }
  const std::string input = joined(lines);
  for (const Flags flags : all_flags) {
    const Expected expected = expected_for(lines, flags, 7);
    for (const std::size_t piece : {1u, 5u, 4096u, 70000u, 1u << 20}) {
      std::srand(7);
      LineRewriter rewriter(flags.skip_words, flags.skip_endings);
      std::string wanted;
      std::size_t complete = 0;
      const std::string out =
          give_in_pieces(rewriter, input, piece, [&](const std::string& so_far, std::size_t given) {
            while (complete < lines.size() && expected.line_ends[complete] <= given) {
              wanted += expected.rewrites[complete++];
            }
            ASSERT_EQ(so_far.size(), wanted.size()) << what(flags) << ", pieces of " << piece;
          });
      wanted.clear();
      for (const std::string& rewrite : expected.rewrites) wanted += rewrite;
      ASSERT_TRUE(out == wanted) << what(flags) << ", pieces of " << piece;
    }
  }
}

TEST(LineRewriter, EndOfInputEndsTheLastLine) {
  struct Case {
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"", ""}, {"\n", "\n"}, {"no love", "nyo wuv\n"}, {"a\nhello", "a\nh-hewwo dawe\n"}};
  for (const Case& c : cases) {
    LineRewriter lines(false, true);
    EXPECT_EQ(give_in_pieces(lines, c.input, 3, [](const std::string&, std::size_t) {}), c.out)
        << "'" << c.input << "'";
    EXPECT_TRUE(lines.next_output().empty());
  }
}

// A last line without its '\n' that the long-line rule took whole before the input ended,
// cut at its last byte or streamed, still gets its end: its ending and its '\n'. Lines of
// exactly the long-line length (1 MiB) and a byte either side.
TEST(LineRewriter, ALastLineTakenWholeByTheLongLineRuleGetsItsEnd) {
  constexpr std::size_t long_line = 1024 * 1024;
  for (const std::size_t size : {long_line - 1, long_line, long_line + 1}) {
    // One ends in a split point, one has none and is streamed.
    for (const std::string& line : {test::repeated_to("Hi, thank you. ", size, ","),
                                    test::repeated_to("thank you there are ", size, "")}) {
      for (const Flags flags : all_flags) {
        std::srand(21);
        const std::string wanted = rewrite_text(line, flags.skip_words, flags.skip_endings) + '\n';
        std::srand(21);
        LineRewriter lines(flags.skip_words, flags.skip_endings);
        const std::string out =
            give_in_pieces(lines, line, 1 << 16, [](const std::string&, std::size_t) {});
        EXPECT_TRUE(out == wanted)
            << size << " bytes, ending in '" << line.back() << "', " << what(flags) << ": "
            << out.size() << " bytes out of " << wanted.size();
      }
    }
  }
}

// A line that can be cut between matches and one that cannot (the rules' letters and
// spaces only, streamed): both come back exact, in parts, much of each before the line
// ends, and no part near the size of the line.
TEST(LineRewriter, ALongLineComesBackInPartsBeforeItEnds) {
  // Cut at its split points, or streamed.
  EXPECT_TRUE(engine_plan().split_points_path.taken())
      << test::lost("split points", engine_plan().split_points_path);
  EXPECT_TRUE(engine_plan().streaming_path.taken())
      << test::lost("streaming", engine_plan().streaming_path);
  std::string splittable;
  while (splittable.size() < 3 * 1024 * 1024) splittable += "Hello! Thank you, this is the best. ";
  std::string unsplittable;
  while (unsplittable.size() < 3 * 1024 * 1024) unsplittable += "yoyour nanana ove thethe hello ";
  for (const std::string* line : {&splittable, &unsplittable}) {
    for (const Flags flags : {Flags{false, true}, Flags{false, false}}) {
      std::srand(3);
      const std::string wanted = rewrite_text(*line, flags.skip_words, flags.skip_endings) + '\n';
      std::srand(3);
      LineRewriter lines(flags.skip_words, flags.skip_endings);
      std::size_t before_end = 0;
      std::size_t largest_part = 0;
      std::string out;
      const auto take_ready = [&] {
        for (std::string_view part; !(part = lines.next_output()).empty();) {
          out += part;
          largest_part = std::max(largest_part, part.size());
        }
      };
      for (std::size_t given = 0; given < line->size();) {
        const std::span<char> space = lines.input_space();
        const std::size_t count = std::min(space.size(), line->size() - given);
        std::memcpy(space.data(), line->data() + given, count);
        lines.add_input(count);
        given += count;
        take_ready();
      }
      before_end = out.size();
      std::memcpy(lines.input_space().data(), "\n", 1);
      lines.add_input(1);
      take_ready();
      const std::string kind = line == &splittable ? "splittable" : "unsplittable";
      EXPECT_TRUE(out == wanted) << kind << ", " << what(flags);
      EXPECT_GT(before_end, wanted.size() / 2) << kind << ", " << what(flags);
      EXPECT_LT(largest_part, wanted.size() / 2) << kind << ", " << what(flags);
    }
  }
}

// Lines of every length around the read buffer's edges, each between short lines, read
// in pieces that cross each line's start and end at ever other places: the blocks the
// driver reads, pieces that drift against them, and small ones. Each comes back exact as
// soon as it is complete, and nothing of a line under 1 MiB comes before; a line from
// 1 MiB on comes back in parts. The room to read into never passes the long-line length
// and a block: a buffer that grows for a long line grows once.
TEST(LineRewriter, LinesOfEveryLengthAroundTheBufferComeBackExactAndOnTime) {
  constexpr std::size_t long_line = 1024 * 1024;
  constexpr std::size_t block = 64 * 1024;
  std::vector<std::string> lines;
  const auto add_short_lines = [&](int count) {
    for (int i = 0; i < count; ++i)
      lines.push_back(test::repeated_to("Hi, the love? ", 20 + i % 60));
  };
  add_short_lines(500);
  for (const std::size_t size :
       {block / 4 - 1, block / 4 + 1, block - 1, block, block + 1, 2 * block - 1, 2 * block + 1,
        5 * block, long_line - 1, long_line, long_line + 1}) {
    lines.push_back(test::repeated_to("Hi, thank you. the love! ", size, "."));
    add_short_lines(3);
  }
  add_short_lines(500);
  const std::string input = joined(lines);
  for (const Flags flags : {Flags{false, false}, Flags{true, true}}) {
    const Expected expected = expected_for(lines, flags, 9);
    std::string wanted;
    for (const std::string& rewrite : expected.rewrites) wanted += rewrite;
    for (const std::size_t piece : {input.size(), std::size_t{65521}, std::size_t{1000}}) {
      std::srand(9);
      LineRewriter rewriter(flags.skip_words, flags.skip_endings);
      std::string out;
      std::size_t complete = 0;
      std::size_t wanted_so_far = 0;
      for (std::size_t given = 0; given < input.size();) {
        const std::span<char> space = rewriter.input_space();
        ASSERT_LE(space.size(), long_line + block) << what(flags) << ", pieces of " << piece;
        const std::size_t count = std::min({piece, space.size(), input.size() - given});
        std::memcpy(space.data(), input.data() + given, count);
        rewriter.add_input(count);
        given += count;
        take_ready(rewriter, out);
        while (complete < lines.size() && expected.line_ends[complete] <= given) {
          wanted_so_far += expected.rewrites[complete++].size();
        }
        const bool next_is_long = complete < lines.size() && lines[complete].size() >= long_line;
        if (next_is_long) {
          ASSERT_GE(out.size(), wanted_so_far) << what(flags) << ", pieces of " << piece;
        } else {
          ASSERT_EQ(out.size(), wanted_so_far) << what(flags) << ", pieces of " << piece;
        }
      }
      rewriter.end_input();
      take_ready(rewriter, out);
      EXPECT_TRUE(out == wanted) << what(flags) << ", pieces of " << piece;
    }
  }
}

// Input added twice without next_output() between: the lines of both come out, none lost,
// once next_output() is called; input_space() only throws for lines next_output() saw.
TEST(LineRewriter, InputAddedTwiceBeforeTheOutputIsTakenLosesNoLine) {
  const auto line = [](const char* text) { return rewrite_text(text, false, true) + '\n'; };
  LineRewriter lines(false, true);
  for (const std::string_view piece : {"no love\nthe", " end\nhello"}) {
    std::memcpy(lines.input_space().data(), piece.data(), piece.size());
    lines.add_input(piece.size());
  }
  std::string out;
  take_ready(lines, out);
  EXPECT_EQ(out, line("no love") + line("the end"));
  lines.end_input();
  take_ready(lines, out);
  EXPECT_EQ(out, line("no love") + line("the end") + line("hello"));
}

TEST(LineRewriter, AWholeTextIsOneLine) {
  LineRewriter lines(false, true);
  EXPECT_EQ(lines.rewrite_whole("hello\nno love"), "h-hewwo dawe\nnyo wuv\n");
  EXPECT_EQ(lines.rewrite_whole(""), "\n");
}

// A copy of a text that ends right before a page that cannot be read, so that reading a
// byte past its end is a SIGSEGV.
class TextBeforeGuardPage {
 public:
  explicit TextBeforeGuardPage(std::string_view text) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t readable = (text.size() + page - 1) / page * page;
    void* mapped =
        mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    mapping_ = static_cast<char*>(mapped);
    mapped_size_ = readable + page;
    if (mprotect(mapping_ + readable, page, PROT_NONE) != 0) return;
    char* const start = mapping_ + readable - text.size();
    std::memcpy(start, text.data(), text.size());
    text_ = {start, text.size()};
  }
  ~TextBeforeGuardPage() {
    if (mapping_ != nullptr) munmap(mapping_, mapped_size_);
  }
  TextBeforeGuardPage(const TextBeforeGuardPage&) = delete;
  TextBeforeGuardPage& operator=(const TextBeforeGuardPage&) = delete;

  // Empty when the pages could not be had.
  std::string_view text() const { return text_; }

 private:
  char* mapping_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::string_view text_;
};

// A text given whole is read where it lies as far as that is safe: nothing past its end,
// whatever lies there. Texts with split points to their end, and one with none.
TEST(LineRewriter, AWholeTextIsNotReadPastItsEnd) {
  const std::string texts[] = {test::repeated_to("Hi, thank you. the love, ", 8000, ","),
                               test::repeated_to("Hi, thank you. the love, ", 8000, "."),
                               test::repeated_to("thank you there are ", 8000, ""),
                               test::repeated_to("Hi, thank you. the love, ", 3 << 20, ","),
                               test::repeated_to("thank you there are ", 3 << 20, "")};
  for (const std::string& text : texts) {
    const TextBeforeGuardPage guarded(text);
    if (guarded.text().empty()) GTEST_SKIP() << "no memory mapping with a guard page";
    for (const Flags flags : all_flags) {
      std::srand(4);
      const std::string wanted = rewrite_text(text, flags.skip_words, flags.skip_endings) + '\n';
      std::srand(4);
      LineRewriter lines(flags.skip_words, flags.skip_endings);
      EXPECT_TRUE(lines.rewrite_whole(guarded.text()) == wanted)
          << text.size() << " bytes ending in '" << text.back() << "', " << what(flags);
    }
  }
}

// A whole text rewritten while a line is pending gives what it gives alone, and leaves
// the line as it was: a short line, a long one being cut at split points and a long one
// with none (streamed). Endings off, so that the draws cannot tell them apart.
TEST(LineRewriter, AWholeTextLeavesThePendingLineAlone) {
  const std::string pending_lines[] = {"thank you there",
                                       test::repeated_to("Hi, thank you. ", 3 << 20),
                                       test::repeated_to("thank you there are ", 3 << 20)};
  for (const std::string& pending : pending_lines) {
    for (const bool skip_words : {false, true}) {
      const std::string wanted = rewrite_text(pending, skip_words, true) + '\n';
      LineRewriter lines(skip_words, true);
      std::string out =
          give_without_end(lines, pending, 1 << 20, [](const std::string&, std::size_t) {});
      EXPECT_EQ(lines.rewrite_whole("hello"), skip_words ? "hewwo\n" : "h-hewwo dawe\n")
          << pending.size() << " bytes pending, words " << !skip_words;
      lines.end_input();
      take_ready(lines, out);
      EXPECT_TRUE(out == wanted) << pending.size() << " bytes pending, words " << !skip_words
                                 << ": " << out.size() << " bytes out of " << wanted.size();
    }
  }
}

// Breaches of the contract fail loudly in every build, whatever the assertions.
TEST(LineRewriter, MoreInputThanItsSpaceIsALengthError) {
  LineRewriter lines(false, true);
  const std::size_t space = lines.input_space().size();
  try {
    lines.add_input(space + 1);
    ADD_FAILURE() << "no exception";
  } catch (const std::length_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "babytalk::LineRewriter::add_input: " + std::to_string(space + 1) +
                  " bytes added, but input_space() held " + std::to_string(space));
  }
  // Nothing was added: the object goes on as if the call had not been made.
  std::memcpy(lines.input_space().data(), "no love\n", 8);
  lines.add_input(8);
  EXPECT_EQ(lines.next_output(), "nyo wuv\n");
}

TEST(LineRewriter, InputSpaceWhileOutputWaitsIsALogicError) {
  LineRewriter lines(false, true);
  std::memcpy(lines.input_space().data(), "a\nb\n", 4);
  lines.add_input(4);
  EXPECT_EQ(lines.next_output(), "a\n");
  EXPECT_THROW(lines.input_space(), std::logic_error);
  EXPECT_EQ(lines.next_output(), "b\n");
  EXPECT_TRUE(lines.next_output().empty());
  EXPECT_NO_THROW(lines.input_space());
}

TEST(LineRewriter, AMovedFromObjectIsALogicErrorInEveryMember) {
  struct Use {
    const char* member;
    void (*call)(LineRewriter&);
  };
  const Use uses[] = {
      {"input_space", [](LineRewriter& lines) { lines.input_space(); }},
      {"add_input", [](LineRewriter& lines) { lines.add_input(0); }},
      {"end_input", [](LineRewriter& lines) { lines.end_input(); }},
      {"next_output", [](LineRewriter& lines) { lines.next_output(); }},
      {"rewrite_whole", [](LineRewriter& lines) { lines.rewrite_whole("hello"); }},
      {"draw_endings_from", [](LineRewriter& lines) { lines.draw_endings_from(1); }},
  };
  for (const Use& use : uses) {
    for (const bool by_assignment : {false, true}) {
      LineRewriter moved_from(false, true);
      // Moved in the middle of a batch of lines: the rest of the batch goes with it.
      const std::string_view input = "no love\nhello\n";
      std::memcpy(moved_from.input_space().data(), input.data(), input.size());
      moved_from.add_input(input.size());
      ASSERT_EQ(moved_from.next_output(), "nyo wuv\n");
      std::optional<LineRewriter> taker;
      if (by_assignment) {
        taker.emplace(true, true);
        *taker = std::move(moved_from);
      } else {
        taker.emplace(std::move(moved_from));
      }
      try {
        use.call(moved_from);  // used after the move on purpose
        ADD_FAILURE() << use.member << ": no exception";
      } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), std::string("babytalk::LineRewriter::") + use.member +
                                                 ": the object was moved from");
      }
      EXPECT_EQ(taker->next_output(), "h-hewwo dawe\n") << use.member;
      EXPECT_TRUE(taker->next_output().empty()) << use.member;
      EXPECT_EQ(taker->rewrite_whole("hello"), "h-hewwo dawe\n") << use.member;
      // Assigned to, it is whole again.
      moved_from = LineRewriter(true, true);
      EXPECT_EQ(moved_from.rewrite_whole("hello"), "hewwo\n") << use.member;
    }
  }
}

// With a generator of its own, seeded as rand() was for the expected rewrites, the lines
// come out the same, through batches, long lines cut in parts and whole texts alike, and
// rand() itself is not drawn from.
TEST(LineRewriter, OwnDrawsGiveTheEndingsRandWould) {
  std::vector<std::string> lines;
  for (const std::string& text : test::random_texts(test::rule_alphabet(), 200, 60, 5)) {
    for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
      end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
    }
  }
  std::string long_line;
  while (long_line.size() < 3 * 1024 * 1024) long_line += "Hi. Bye! yoyour nanana? ";
  lines.push_back(long_line);
  lines.push_back("the end.");
  const Expected expected = expected_for(lines, {false, false}, 11);
  std::string wanted;
  for (const std::string& rewrite : expected.rewrites) wanted += rewrite;

  std::srand(12345);
  const int rand_next = std::rand();
  std::srand(12345);
  LineRewriter rewriter(false, false);
  rewriter.draw_endings_from(11);
  const std::string out =
      give_in_pieces(rewriter, joined(lines), 70000, [](const std::string&, std::size_t) {});
  EXPECT_TRUE(out == wanted);
  EXPECT_EQ(std::rand(), rand_next) << "the lines drew from rand()";

  LineRewriter whole(false, false);
  whole.draw_endings_from(11);
  std::srand(11);
  const std::string text = "Hi. Bye! what? no mark";
  const std::string wanted_whole = rewrite_text(text, false, false) + '\n';
  EXPECT_EQ(whole.rewrite_whole(text), wanted_whole);
}

}  // namespace
}  // namespace babytalk
