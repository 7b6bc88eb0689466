#include "driver/args.hpp"
#include "driver/descriptor_io.hpp"
#include "driver/driver.hpp"

int main(int argc, char** argv) {
  // The help text and the command line's messages are written as the text is.
  babytalk::write_standard_streams_whole();
  const bool raise_on_error = false;
  babytalk::Args args;
  args.parse(argc, argv, raise_on_error);
  return babytalk::run_driver(args.nfw, args.nre, args.p, args.input, args.program_name);
}
