/*
 * Parses the command line, then returns the driver's result as the exit status.
 */
#include "driver/args.hpp"
#include "driver/driver.hpp"

int main(int argc, char** argv) {
  const bool raise_on_error = false;
  babytalk::Args args;
  args.parse(argc, argv, raise_on_error);
  return babytalk::run_driver(args.nfw, args.nre, args.p, args.input, args.program_name);
}
