// The library from several threads at once: a LineRewriter of its own on each thread, and
// the free functions on all of them. Each thread only computes; the results are checked on
// the main thread once all have joined. The tsan preset runs these (label "threads") under
// ThreadSanitizer, which fails them on any data race.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rewrite/rewrite.hpp"
#include "rewrite/rules.hpp"
#include "text_cases.hpp"

namespace babytalk {
namespace {

constexpr std::size_t thread_count = 4;

// Runs work(k) on thread_count threads at once, k = 0, 1, ...
void on_threads(const std::function<void(std::size_t)>& work) {
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < thread_count; ++k) threads.emplace_back(work, k);
  for (std::thread& thread : threads) thread.join();
}

// Short lines in batches, a line cut at split points and one streamed (both over 1 MiB),
// and an unfinished last line.
std::string lines_input(std::size_t k) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "Hello! Thank you, line " + std::to_string(i + k) + ".\n";
  input += test::repeated_to("Hi, thank you. ", 1536 * 1024) + '\n';
  input += test::repeated_to("thank you there are ", 1536 * 1024) + '\n';
  return input + "the end";
}

// input through lines in blocks, as a program reads it, then one text given whole.
std::string run_lines(LineRewriter& lines, std::string_view input) {
  std::string out;
  const auto take_ready = [&] {
    for (std::string_view part; !(part = lines.next_output()).empty();) out += part;
  };
  for (std::size_t given = 0; given < input.size();) {
    const std::span<char> space = lines.input_space();
    const std::size_t count = std::min<std::size_t>({space.size(), 65536, input.size() - given});
    std::memcpy(space.data(), input.data() + given, count);
    lines.add_input(count);
    given += count;
    take_ready();
  }
  lines.end_input();
  take_ready();
  out += lines.rewrite_whole("you are the love. no love");
  return out;
}

std::string lines_output(std::size_t k, std::string_view input) {
  LineRewriter lines(false, false);
  lines.draw_endings_from(static_cast<unsigned>(100 + k));
  return run_lines(lines, input);
}

TEST(Threads, EachLineRewriterOnAThreadOfItsOwn) {
  std::vector<std::string> inputs;
  for (std::size_t k = 0; k < thread_count; ++k) inputs.push_back(lines_input(k));
  std::vector<std::string> outputs(thread_count);
  on_threads([&](std::size_t k) { outputs[k] = lines_output(k, inputs[k]); });
  for (std::size_t k = 0; k < thread_count; ++k) {
    // The same on this thread alone: its own draws make it the same output.
    EXPECT_TRUE(outputs[k] == lines_output(k, inputs[k])) << "thread " << k;
  }
}

// What one thread gives from the free functions: endings off, so that the draws other
// threads take from rand() cannot change it.
std::string free_function_results(std::size_t k) {
  const std::string long_text =
      test::repeated_to("Hi, thank you, this is the love; ", 300 * 1024 + k);
  const std::string unsplittable = test::repeated_to("thank you there are nanove ", 200 * 1024);
  std::string results;
  for (int round = 0; round < 20; ++round) {
    results += rewrite_text("Hello. Thank you, these are the love!", false, true);
    results += rewrite_text("Hello. Thank you, these are the love!", true, true);
    results += replace_words("thank you there");
    results += apply_rule("na ne no", letter_rules[2]);
    results += apply_rule("aaax, ab", {"a+x", "<$&>"});  // std::regex, compiled here
  }
  results += rewrite_text(long_text, false, true);
  results += rewrite_text(unsplittable, false, true);
  return results;
}

// An ending drawn from rand() by one of several threads: only its place is known.
bool ends_in_an_ending(std::string_view text, std::string_view before) {
  if (text.substr(0, before.size()) != before) return false;
  const std::string_view ending = text.substr(before.size());
  for (const std::string& one : endings) {
    if (ending == one) return true;
  }
  return false;
}

TEST(Threads, TheFreeFunctionsOnSeveralThreadsAtOnce) {
  std::vector<std::string> results(thread_count);
  std::vector<std::vector<std::string>> with_endings(thread_count);
  on_threads([&](std::size_t k) {
    results[k] = free_function_results(k);
    for (int round = 0; round < 50; ++round) {
      with_endings[k].push_back(rewrite_text("no love", false, false));
      with_endings[k].push_back(add_endings("no love"));
    }
  });
  for (std::size_t k = 0; k < thread_count; ++k) {
    EXPECT_TRUE(results[k] == free_function_results(k)) << "thread " << k;
    for (const std::string& text : with_endings[k]) {
      EXPECT_TRUE(ends_in_an_ending(text, "nyo wuv ") || ends_in_an_ending(text, "no love "))
          << "thread " << k << ": '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace babytalk
