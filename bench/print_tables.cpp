// babytalk_tables: the copies of the rule tables outside the program (the bench scripts'
// rows and endings, the fuzz dictionary's texts) checked against the tables, or
// rewritten from them. rules.cpp is the one place the tables are written by hand.
//
//   babytalk_tables SOURCE_DIR           every copy as the tables give it; else exit 1
//   babytalk_tables --write SOURCE_DIR   rewrite the copies that differ
//   babytalk_tables --print              every copy, as it would be written
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "table_copies.hpp"

namespace {

using babytalk::tables::Copy;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where a copy stands in a file: from after its BEGIN line to the start of its END line.
struct Place {
  std::size_t begin;
  std::size_t end;
};

std::optional<Place> place_of(const std::string& file, const std::string& name) {
  const std::size_t begin_marker = file.find(" BEGIN " + name + " ");
  if (begin_marker == std::string::npos) return std::nullopt;
  const std::size_t begin = file.find('\n', begin_marker);
  if (begin == std::string::npos) return std::nullopt;
  const std::size_t end_marker = file.find(" END " + name + "\n", begin);
  if (end_marker == std::string::npos) return std::nullopt;
  const std::size_t end = file.rfind('\n', end_marker);
  return Place{begin + 1, end + 1};
}

// Whether the copy stands in the file as the tables give it; with `write`, makes it so.
bool check(const std::string& root, const Copy& copy, bool write) {
  const std::string path = root + "/" + copy.file;
  std::optional<std::string> file = read_file(path);
  if (!file) {
    std::fprintf(stderr, "babytalk_tables: cannot read %s\n", path.c_str());
    return false;
  }
  const std::optional<Place> place = place_of(*file, copy.name);
  if (!place) {
    std::fprintf(stderr, "babytalk_tables: %s: no lines \"... BEGIN %s ...\" and \"... END %s\"\n",
                 copy.file.c_str(), copy.name.c_str(), copy.name.c_str());
    return false;
  }
  if (std::string_view(*file).substr(place->begin, place->end - place->begin) == copy.text) {
    return true;
  }
  if (!write) {
    std::fprintf(stderr,
                 "babytalk_tables: %s: the %s are not those of src/rewrite/rules.cpp; they are:\n"
                 "%s(babytalk_tables --write SOURCE_DIR writes them)\n",
                 copy.file.c_str(), copy.name.c_str(), copy.text.c_str());
    return false;
  }
  file->replace(place->begin, place->end - place->begin, copy.text);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!(out << *file) || !out.flush()) {
    std::fprintf(stderr, "babytalk_tables: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote the %s of %s\n", copy.name.c_str(), copy.file.c_str());
  return true;
}

int usage() {
  std::fputs(
      "usage: babytalk_tables SOURCE_DIR\n"
      "       babytalk_tables --write SOURCE_DIR\n"
      "       babytalk_tables --print\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--print") {
    for (const Copy& copy : babytalk::tables::copies()) {
      std::printf("%s: %s\n%s", copy.file.c_str(), copy.name.c_str(), copy.text.c_str());
    }
    return 0;
  }
  const bool write = argc == 3 && first == "--write";
  if (!write && (argc != 2 || first.starts_with("-"))) return usage();
  const std::string root = argv[argc - 1];
  bool all_equal = true;
  for (const Copy& copy : babytalk::tables::copies()) all_equal &= check(root, copy, write);
  return all_equal ? 0 : 1;
}
