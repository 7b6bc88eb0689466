// Throughput of the rewrite passes, and of the word pass alone, on English text and on
// text dense in what the rules touch, with a memcpy of the same bytes in the same run for
// scale.
//
//   build/release/bench/rewrite_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "rewrite/lines/rewriter.hpp"
#include "rewrite/passes/engine.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"

namespace {

// The dense and random texts have exactly this length; for english/64KB it is the longest a line
// may be, so a shorter English text stays one line.
constexpr std::size_t text_size = 64 * 1024;

const char* const builtin_paragraph =
    "When you are ready, please read the whole of this text before you sign it. The terms "
    "that follow are there for those who share their work with others; they tell them what "
    "they may do with it, and thank you for the love and care that went into every line. "
    "Hello and goodbye are the words we use most, but there is more to say than that. ";

// The licence texts installed on the machine, in file-name order, as one line of text;
// a built-in paragraph when there are none.
std::string english_text() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With an error code passed in, a directory that cannot be opened gives an empty range instead
  // of an exception, and the built-in paragraph is used.
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/common-licenses", error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same text on every run over the same files,
  // so that figures can be compared.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (text.empty()) text = builtin_paragraph;
  // No corpus line may hold a '\n', since line_rewriter_bench adds its own after each line; the
  // spaces also give lines_of places to cut.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The piece must not be empty, or the loop would not end. The 45-byte dense piece is laid down
// 1457 times, 65565 bytes, and the last 29 are cut off.
std::string repeated_to(std::string_view piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

// Random text from the bytes and words the rules look at.
std::string rule_alphabet_text(std::size_t size) {
  const char* const pieces[] = {"r",  "l",     "R",   "L",    "n",     "N",     "a",     "e",
                                "o",  "u",     "A",   "O",    "ove",   "the",   "you",   "are",
                                "yo", "hello", "bye", "th",   " ",     ".",     "!",     "?",
                                "na", "Ne",    "NO",  "that", "these", "thank", "please"};
  // A fixed seed gives the same text on each run with the same standard library.
  std::mt19937 generator(7);
  // Both bounds are inclusive, hence the minus 1.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string text;
  while (text.size() < size) text += pieces[pick(generator)];
  text.resize(size);
  return text;
}

// A text cut into lines of about `length` bytes, at spaces where there are any.
std::vector<std::string> lines_of(const std::string& text, std::size_t length) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + length);
    const std::size_t space = text.rfind(' ', end);
    // A space counts only past the middle of the line, which rules out tiny lines and the space
    // the line itself starts with. With length 40 from offset 0, a last space at 37 ends the line
    // there, but one at 15 is ignored and the cut falls at 40, inside a word.
    if (end < text.size() && space != std::string::npos && space > at + length / 2) end = space;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

struct Corpus {
  std::string name;
  std::vector<std::string> lines;
  // Left at 0 by the initializers in corpora(), which adds up the line sizes afterwards.
  std::size_t bytes = 0;
};

std::vector<Corpus> corpora() {
  const std::string english = english_text();
  std::vector<Corpus> all = {
      {"english/40B", lines_of(english, 40)},
      {"english/1KB", lines_of(english, 1024)},
      {"english/64KB", lines_of(english, text_size)},
      {"dense/64KB", {repeated_to("nonononove rrllRRLLNANE the you are hello... ", text_size)}},
      {"random/64KB", {rule_alphabet_text(text_size)}},
  };
  for (Corpus& corpus : all) {
    for (const std::string& line : corpus.lines) corpus.bytes += line.size();
  }
  return all;
}

// One iteration covers the whole corpus, so the items are lines. The bytes are input bytes without
// any '\n', the same basis for every benchmark. It is called after the timed loop, when the
// iteration count is final.
void count(benchmark::State& state, const Corpus& corpus) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.lines.size()));
}

void rewrite_text_bench(benchmark::State& state, const Corpus* corpus, bool skip_endings) {
  // Restarts the endings' draws, outside the timed loop, so that each run begins from the same
  // sequence.
  std::srand(1);
  for (auto _ : state) {
    for (const std::string& line : corpus->lines) {
      // The result is a new string for every line, a cost that rewriter_bench avoids by reusing
      // its buffer.
      benchmark::DoNotOptimize(babytalk::rewrite_text(line, false, skip_endings));
    }
  }
  count(state, *corpus);
}

// One Rewriter and one output buffer for every line, each line rewritten alone.
void rewriter_bench(benchmark::State& state, const Corpus* corpus, bool skip_endings) {
  std::srand(1);
  babytalk::Rewriter rewriter(false, skip_endings);
  std::string out;
  for (auto _ : state) {
    for (const std::string& line : corpus->lines) {
      out.clear();
      rewriter.rewrite(line, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  count(state, *corpus);
}

// The driver's path: the lines, each with its '\n', read into a LineRewriter a block at
// a time, and every output line taken as soon as it is ready.
void line_rewriter_bench(benchmark::State& state, const Corpus* corpus, bool skip_endings) {
  std::string input;
  for (const std::string& line : corpus->lines) input.append(line).append(1, '\n');
  std::srand(1);
  babytalk::LineRewriter lines(false, skip_endings);
  // Drains the output until an empty view says that nothing more is ready.
  const auto take_ready = [&] {
    for (std::string_view out; !(out = lines.next_output()).empty();) {
      benchmark::DoNotOptimize(out.data());
    }
  };
  for (auto _ : state) {
    for (std::size_t given = 0; given < input.size();) {
      const std::span<char> space = lines.input_space();
      // The free space may be smaller than what is left: 100 bytes into a space of 64 go in as 64,
      // then 36. This local hides the function count() only inside the loop, so the call at the
      // end still reaches the function.
      const std::size_t count = std::min(space.size(), input.size() - given);
      std::memcpy(space.data(), input.data() + given, count);
      // Must follow the copy, as it tells the rewriter how many bytes of its space are now filled.
      // The input ends in '\n', so no unfinished line runs into the next iteration.
      lines.add_input(count);
      given += count;
      take_ready();
    }
  }
  count(state, *corpus);
}

// The word pass alone, the shipped rows on each line, which lies in a buffer of its own
// with the padding after it, as the passes see it.
void word_pass_bench(benchmark::State& state, const Corpus* corpus) {
  const babytalk::RuleChain& words = babytalk::engine().words;
  std::vector<std::string> buffers(corpus->lines.size());
  std::vector<std::string_view> texts;
  for (std::size_t k = 0; k < buffers.size(); ++k) {
    texts.push_back(babytalk::padded_copy(corpus->lines[k], buffers[k]));
  }
  std::string first;
  std::string second;
  for (auto _ : state) {
    for (const std::string_view text : texts) {
      benchmark::DoNotOptimize(words.run(text, {first, second}).data());
    }
  }
  count(state, *corpus);
}

void memcpy_bench(benchmark::State& state, const Corpus* corpus) {
  std::string out;
  for (auto _ : state) {
    for (const std::string& line : corpus->lines) {
      out.resize(line.size());
      std::memcpy(out.data(), line.data(), line.size());
      benchmark::DoNotOptimize(out.data());
      // Makes the compiler assume that the copied bytes are read, so it cannot drop the memcpy as
      // a dead store.
      benchmark::ClobberMemory();
    }
  }
  count(state, *corpus);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Corpus> all = corpora();
  for (const Corpus& corpus : all) {
    const std::string& name = corpus.name;
    benchmark::RegisterBenchmark(("rewrite_text/endings_off/" + name).c_str(), rewrite_text_bench,
                                 &corpus, true);
    benchmark::RegisterBenchmark(("rewrite_text/endings_on/" + name).c_str(), rewrite_text_bench,
                                 &corpus, false);
    benchmark::RegisterBenchmark(("Rewriter/endings_off/" + name).c_str(), rewriter_bench, &corpus,
                                 true);
    benchmark::RegisterBenchmark(("Rewriter/endings_on/" + name).c_str(), rewriter_bench, &corpus,
                                 false);
    benchmark::RegisterBenchmark(("LineRewriter/endings_off/" + name).c_str(), line_rewriter_bench,
                                 &corpus, true);
    benchmark::RegisterBenchmark(("LineRewriter/endings_on/" + name).c_str(), line_rewriter_bench,
                                 &corpus, false);
    benchmark::RegisterBenchmark(("word_pass/" + name).c_str(), word_pass_bench, &corpus);
    benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), memcpy_bench, &corpus);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
