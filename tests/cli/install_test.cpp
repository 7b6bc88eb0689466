// `cmake --install` into a fresh prefix: the program and its manual page land where
// GNUInstallDirs puts them, and the page renders without warnings.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "program.hpp"

namespace babytalk::cli {
namespace {

namespace fs = std::filesystem;

// A tool started by run_tool gets exactly the environment passed and inherits nothing, so a tool
// that starts helpers of its own needs this PATH to find them.
const std::string kSystemPath = "PATH=/usr/local/bin:/usr/bin:/bin";

Result run_tool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {kSystemPath}) {
  MemFile in, out, err;
  Child child(program, args, environment, {in.fd(), out.fd(), err.fd()});
  const Ending ending = child.wait();
  return {ending, out.contents(), err.contents()};
}

// execve does not search PATH, so the tools need a full path. The directories are those of
// kSystemPath, in its order; an empty result means that none holds an executable of that name.
std::string find_tool(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "babytalk-install-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Set only once the directory exists: after a failed mkdtemp it stays empty, and TearDown
    // removes nothing.
    prefix_ = pattern;
    const Result install =
        run_tool(CMAKE_COMMAND, {"cmake", "--install", BABYTALK_BUILD_DIR, "--prefix", prefix_});
    ASSERT_EQ(install.ending.status, 0) << install.out << install.err;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    if (!prefix_.empty()) fs::remove_all(prefix_, ignored);
  }

  fs::path program() const { return fs::path(prefix_) / "bin" / "babytalk"; }
  fs::path manual() const { return fs::path(prefix_) / "share" / "man" / "man1" / "babytalk.1"; }

 private:
  std::string prefix_;
};

TEST_F(Install, ProgramRunsFromTheBinDirectory) {
  ASSERT_TRUE(fs::exists(program()));
  const test::Launch installed =
      test::launch_of(program().string(), {"babytalk", "--nre", "hello"});
  // The empty list replaces the default environment, so the installed program has to run without a
  // single variable.
  const Result result = run_tool(installed.file, installed.argv, {});
  EXPECT_EQ(result.ending.status, 0);
  EXPECT_EQ(result.out, "h-hewwo dawe\n");
}

TEST_F(Install, ManualRendersWithoutWarnings) {
  ASSERT_TRUE(fs::exists(manual()));
  Result rendered;
  if (const std::string groff = find_tool("groff"); !groff.empty()) {
    // The -P options turn off escape sequences and overstriking in the terminal output; either
    // could split the words searched for below.
    rendered = run_tool(groff, {"groff", "-man", "-ww", "-Tutf8", "-P-cbou", manual().string()});
  } else if (const std::string man = find_tool("man"); !man.empty()) {
    rendered = run_tool(man, {"man", "--warnings", "-l", manual().string()},
                        {kSystemPath, "MANPAGER=cat", "MANWIDTH=80"});
  } else {
    GTEST_SKIP() << "neither groff nor man is installed";
  }
  EXPECT_EQ(rendered.ending.status, 0);
  // A warning need not change the exit status, so standard error has to be empty as well.
  EXPECT_EQ(rendered.err, "");
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "AUTHORS",
        "COPYRIGHT", "SEE ALSO", "--nfw", "--nre", "--help", "'-?'", "parallel(1)"}) {
    EXPECT_NE(rendered.out.find(section), std::string::npos) << section << " is missing";
  }
}

}  // namespace
}  // namespace babytalk::cli
