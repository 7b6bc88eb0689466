#pragma once

// Starting a program of this build from a test. The programs of a cross build run through
// the emulator that CMake was given (CMAKE_CROSSCOMPILING_EMULATOR); the tests start it
// themselves, so that they never rely on the kernel handing a foreign binary to an
// emulator on its own (binfmt_misc), which a machine may or may not have set up.

#include <string>
#include <vector>

namespace babytalk::test {

// What to execve: the file and its whole argument vector.
struct Launch {
  std::string file;
  std::vector<std::string> argv;
};

// How to start `program`, a file this build made, so that it sees `args` as its
// argument vector (args[0] is the argv[0] it sees). Under an emulator args must not be
// empty: an emulator always gives the program an argv[0].
Launch launch_of(const std::string& program, const std::vector<std::string>& args);

// Whether this build's programs run through an emulator.
bool runs_emulated();

}  // namespace babytalk::test
