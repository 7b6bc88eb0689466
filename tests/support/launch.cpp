#include "launch.hpp"

#include <stdexcept>

namespace babytalk::test {
namespace {

// The emulator's command words, empty for a build that runs here natively; generated
// by CMake from CMAKE_CROSSCOMPILING_EMULATOR.
const std::vector<std::string>& emulator() {
  static const std::vector<std::string> words = {
#include "emulator_words.inc"
  };
  return words;
}

}  // namespace

bool runs_emulated() {
  return !emulator().empty();
}

Launch launch_of(const std::string& program, const std::vector<std::string>& args) {
  if (!runs_emulated()) return {program, args};
  if (args.empty()) throw std::invalid_argument("an emulated program always gets an argv[0]");
  Launch launch{emulator().front(), emulator()};
  // qemu-user's -0 sets the argv[0] that the program sees.
  launch.argv.insert(launch.argv.end(), {"-0", args.front(), program});
  launch.argv.insert(launch.argv.end(), args.begin() + 1, args.end());
  return launch;
}

}  // namespace babytalk::test
