#pragma once

#include <string>
#include <string_view>

namespace babytalk {

// The file descriptors the driver reads text from, writes results to and reports
// failures on.
struct DriverStreams {
  int input = 0;
  int output = 1;
  int error = 2;
};

// Seeds rand() with the current time, then rewrites `input`, or, with line_mode, every
// line of the input descriptor. Each result goes out with its '\n' in one write before
// the next line is read, so interactive use streams line by line.
//
// Returns 0, or 1 after a failed read or write, which is reported as one line
// "<program_name>: read error: <reason>" or "... write error: ..." on the error
// descriptor, without the "<program_name>: " when the name is empty. A write error
// stops the run at once; on a read error every line read before it is still written
// first.
int run_driver(bool skip_words, bool skip_endings, bool line_mode, std::string input,
               std::string_view program_name = "babytalk", DriverStreams streams = {});

}  // namespace babytalk
