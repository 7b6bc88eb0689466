// The program on x86-64 processors older than this one, emulated by qemu-x86_64: one
// with AVX but without AVX2 (Sandy Bridge) and one without SSE4 or AVX (Core 2 Duo). The
// kernel switch must pick kernels each of them runs, and the output must be the output
// of a native run. An instruction the emulated processor lacks ends the run by SIGILL.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ending_match.hpp"
#include "program.hpp"

// A program built with AddressSanitizer does not start under qemu-user, whose address
// space cannot hold the sanitizer's shadow memory.
#if defined(__SANITIZE_ADDRESS__)
#define BABYTALK_PROGRAM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BABYTALK_PROGRAM_SANITIZED 1
#endif
#endif

namespace babytalk::cli {
namespace {

using namespace std::chrono_literals;

// qemu-x86_64 from the PATH, or nothing.
std::string find_emulator() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = directory + "/qemu-x86_64";
    if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Lines that take every pass through its vector loops: word rules, letter rules and
// marks throughout, short lines and lines of many vector widths, every byte value.
std::string mixed_input() {
  const std::string phrases[] = {
      "Hello! Thank you, this is the best. you are no love? ",
      "yoyour nanana ove thethe hello these are the other ones... ",
      "Really? Wait... Hi. Bye! the THE The tHe love LOVE ",
  };
  std::string input;
  for (std::size_t size : {0u, 1u, 15u, 31u, 33u, 64u, 100u, 4095u, 70000u}) {
    for (const std::string& phrase : phrases) {
      std::string line;
      while (line.size() < size) line += phrase;
      input += line.substr(0, size) + '\n';
    }
  }
  std::string bytes;
  for (int byte = 1; byte < 256; ++byte) bytes += byte == '\n' ? ' ' : char(byte);
  return input + bytes + bytes + "\nno love";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Standard error without the lines in which qemu itself warns of CPU features it leaves out.
std::string program_errors(const std::string& err) {
  std::string kept;
  for (const std::string& line : lines_of(err)) {
    if (line.rfind("qemu-x86_64: warning: ", 0) != 0) kept += line + '\n';
  }
  return kept;
}

Result run_on(const std::string& emulator, const char* cpu, const std::vector<std::string>& args,
              const std::string& input) {
  std::vector<std::string> words = {"qemu-x86_64", "-cpu", cpu, kProgram};
  words.insert(words.end(), args.begin() + 1, args.end());
  MemFile in(input), out, err;
  Child child(emulator, words, {}, {in.fd(), out.fd(), err.fd()});
  // A bound against a hang only: an emulated run takes well under a second here.
  const auto ending = child.wait_for(2min);
  EXPECT_TRUE(ending) << cpu << ": still running after two minutes";
  return {ending.value_or(Ending{}), out.contents(), err.contents()};
}

TEST(OlderProcessors, WriteWhatANativeRunWrites) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "an x86-64 build only";
#endif
#if defined(BABYTALK_PROGRAM_SANITIZED)
  GTEST_SKIP() << "a program built with AddressSanitizer does not run under qemu-user";
#endif
  if (test::runs_emulated()) GTEST_SKIP() << "the program already runs under an emulator";
  const std::string emulator = find_emulator();
  if (emulator.empty()) GTEST_SKIP() << "no qemu-x86_64 on the PATH (Debian's qemu-user)";

  const std::string input = mixed_input();
  struct Run {
    const char* name;
    std::vector<std::string> args;
  };
  // A single text stays within what one argument may hold (128 KiB on Linux).
  const Run runs[] = {
      {"lines", {"babytalk", "-p", "--nre"}},
      {"lines without word rules", {"babytalk", "-p", "--nre", "--nfw"}},
      {"single text", {"babytalk", "--nre", input.substr(0, 100000)}},
  };
  for (const char* cpu : {"SandyBridge", "core2duo"}) {
    for (const Run& r : runs) {
      const std::string row = std::string(cpu) + ", " + r.name;
      const Result native = run(r.args, input);
      ASSERT_EQ(native.ending.status, 0) << row;
      const Result emulated = run_on(emulator, cpu, r.args, input);
      EXPECT_EQ(emulated.ending.signal, 0) << row;
      EXPECT_EQ(emulated.ending.status, 0) << row;
      EXPECT_TRUE(emulated.out == native.out) << row << ": the output differs";
      EXPECT_EQ(program_errors(emulated.err), "") << row;
    }
    // With endings, which are random: each line is the one without endings, with endings.
    const Result plain = run({"babytalk", "-p", "--nre"}, input);
    const Result ended = run_on(emulator, cpu, {"babytalk", "-p"}, input);
    EXPECT_EQ(ended.ending.signal, 0) << cpu << " with endings";
    EXPECT_EQ(ended.ending.status, 0) << cpu << " with endings";
    const std::vector<std::string> want = lines_of(plain.out), got = lines_of(ended.out);
    ASSERT_EQ(got.size(), want.size()) << cpu << " with endings";
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(is_with_endings(got[i], want[i])) << cpu << " line " << i;
    }
  }
}

}  // namespace
}  // namespace babytalk::cli
