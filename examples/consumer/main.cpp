// A program of its own built on the installed babytalk libraries: its command line is
// declared with argparse, and its text is rewritten by the rewrite library with the
// random endings off, so that its output is always the same.
#include <iostream>
#include <string>

#include <babytalk/argparse.hpp>
#include <babytalk/rewrite.hpp>

struct Options : argparse::Args {
  bool& keep_words = add_flag("w,keep-words", "Keep whole words as they are").bind<bool>();
  std::string& label =
      add_keyed("label", "Written before the rewrite").set_default("").bind<std::string>();
  std::string& text =
      add_positional("text", "The text to rewrite").set_default("").bind<std::string>();
};

int main(int argc, char** argv) {
  const bool raise_on_error = false;
  Options options;
  options.parse(argc, argv, raise_on_error);
  const bool skip_endings = true;
  std::cout << options.label
            << babytalk::rewrite_text(options.text, options.keep_words, skip_endings) << '\n';
  return 0;
}
