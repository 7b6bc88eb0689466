// Prints how the engine plans its rule tables: for each row its matcher, whether it is
// live, the rows it shares a scan with and whether it can be streamed, and for each
// table and for the engine as a whole which fast paths apply; wherever one does not, the
// reason. It ends with the fast paths lost, so that a maintainer sees at once what an
// edit of a table costs before making it.
//
//   build/release/bench/babytalk_plan                       the shipped tables
//   build/release/bench/babytalk_plan --rows words > w.tsv  a table's rows, to edit
//   build/release/bench/babytalk_plan --words w.tsv         with the word rows from w.tsv
//   build/release/bench/babytalk_plan --words w.tsv --run   rewrite stdin with them
//   build/release/bench/babytalk_plan --words w.tsv --bench FILE   time them over FILE
//
// A file of rows has one row a line: the pattern, a tab, the replacement (taken as they
// are, without escapes). --letters does the same for the letter rows. --help says what
// an edit keeps and what it costs.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine_choice.hpp"
#include "engine_timing.hpp"
#include "rewrite/passes/engine_plan.hpp"
#include "rewrite/plans/dead_rows.hpp"
#include "rewrite/rules.hpp"

namespace {

using babytalk::CompiledRule;
using babytalk::EnginePlan;
using babytalk::FastPath;
using babytalk::RewriteRule;
using babytalk::RuleChain;
namespace plan_tool = babytalk::plan_tool;

// A text in double quotes, with the bytes that would not show escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte > 0x7e) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string row_number(std::size_t row) {
  return "row " + std::to_string(row + 1);
}

// Why a path is lost, with the row it names (rows count from 1, as the tables read).
std::string because(const FastPath& path) {
  std::string text(path.reason());
  if (path.row()) text += " (" + row_number(*path.row()) + ")";
  return text;
}

std::string verdict(const FastPath& path) {
  return path.taken() ? "taken" : "lost: " + because(path);
}

const char* shape_name(CompiledRule::Shape shape) {
  switch (shape) {
    case CompiledRule::Shape::literal:
      return "literal";
    case CompiledRule::Shape::byte_set:
      return "byte set";
    case CompiledRule::Shape::literal_then_class:
      return "literal then a captured byte of a set";
    case CompiledRule::Shape::regex:
      break;
  }
  return "std::regex";
}

// Every fast path that does not apply, with where it belongs.
struct Losses {
  std::vector<std::string> lines;

  void note(const std::string& where, const FastPath& path) {
    if (!path.taken()) lines.push_back(where + ": " + verdict(path));
  }
};

// Which scan each live row runs in: rows that joined the row before share its number.
std::vector<std::size_t> scan_numbers(const RuleChain& chain) {
  std::vector<std::size_t> numbers(chain.rows().size(), 0);
  std::size_t number = 0;
  for (std::size_t row = 0; row < numbers.size(); ++row) {
    if (chain.dead_rows()[row]) continue;
    if (!chain.group_joins()[row].taken()) ++number;
    numbers[row] = number;
  }
  return numbers;
}

std::string grouping(const RuleChain& chain, const std::vector<std::size_t>& scans,
                     std::size_t row) {
  std::vector<std::size_t> members;
  for (std::size_t other = 0; other < scans.size(); ++other) {
    if (!chain.dead_rows()[other] && scans[other] == scans[row]) members.push_back(other);
  }
  const FastPath& joins = chain.group_joins()[row];
  if (joins.taken()) return "shares one scan with " + row_number(members.front());
  std::string text = members.size() > 1 ? "starts a group of " + std::to_string(members.size()) +
                                              " rows sharing one scan"
                                        : "alone in its scan";
  return text + "; joins no group before it: " + because(joins);
}

void print_rows(std::span<const RewriteRule> table, const RuleChain& chain, const char* name,
                Losses& losses) {
  const std::vector<std::size_t> scans = scan_numbers(chain);
  for (std::size_t row = 0; row < table.size(); ++row) {
    const CompiledRule& rule = chain.rows()[row];
    std::printf("  %-7s %s -> %s\n", row_number(row).c_str(), quoted(table[row].pattern).c_str(),
                quoted(table[row].replacement).c_str());
    std::string facts = shape_name(rule.shape());
    if (!rule.own_matcher().taken()) facts += " (" + std::string(rule.own_matcher().reason()) + ")";
    if (const auto size = rule.match_size()) {
      facts += ", matches " + std::to_string(*size) + (*size == 1 ? " byte" : " bytes");
    } else {
      facts += ", matches no fixed number of bytes";
    }
    losses.note(std::string(name) + " " + row_number(row) + ": own matcher", rule.own_matcher());
    if (const auto& cleared_by = chain.dead_rows()[row]) {
      facts += "; dead: " + std::string(babytalk::dead_row_reason) + " (" +
               row_number(*cleared_by) + ")";
    } else {
      facts += "; live; " + grouping(chain, scans, row);
    }
    std::printf("          %s\n", facts.c_str());
  }
}

// A table and the pass meant for it: the sparse pass for the word rows, the fused scan for
// the letter rows. Only that pass counts as lost when the rows run one by one: the other
// could not take such a table as it is written.
struct Table {
  const char* name;
  std::span<const RewriteRule> rows;
  const char* pass_name;
  const FastPath& (RuleChain::*pass)() const;
  // Whether the pass meant for the table is the fused scan, which stages of fused scans
  // then stand in for.
  bool fused_is_its_pass;
};

// A fused scan's vector path and its parts, each noted under `where` when `counts`.
void print_scan(const babytalk::FusedLetterScan& scan, const char* indent, const std::string& where,
                bool counts, Losses& losses) {
  const struct {
    const char* what;
    const FastPath& path;
  } parts[] = {
      {"vector path", scan.vector_path()},
      {"map looked up by half bytes", scan.nibble_map_path()},
      {"followers in the block filter", scan.follower_filter_path()},
      {"build for the common shape", scan.common_shape_path()},
  };
  for (const auto& part : parts) {
    // A part made for insertions does not apply to a scan without one: not a loss.
    if (part.path.reason() == babytalk::FusedLetterScan::without_insertions) {
      std::printf("%s%s: does not apply: %s\n", indent, part.what, because(part.path).c_str());
      continue;
    }
    std::printf("%s%s: %s\n", indent, part.what, verdict(part.path).c_str());
    // Without the vector path its parts are lost with it: it is the one to name.
    if (counts && (&part == parts || scan.vector_path().taken())) {
      losses.note(where + part.what, part.path);
    }
  }
}

std::string row_span(const RuleChain::Stage& stage) {
  if (stage.rows == 1) return row_number(stage.first_row);
  return "rows " + std::to_string(stage.first_row + 1) + "-" +
         std::to_string(stage.first_row + stage.rows);
}

// Why no fused scan takes a row even on its own.
FastPath alone_because(const RuleChain& chain, std::size_t row) {
  FastPath refusal = FastPath::lost("no fused scan takes it");
  (void)babytalk::FusedLetterScan::derive({&chain.rows()[row], 1}, refusal);
  return refusal.taken() ? refusal : refusal.at_row(row);
}

// The stages a chain is split into, each a fused scan or a row on its own matcher.
void print_stages(const Table& table, const RuleChain& chain, Losses& losses) {
  const bool counts = table.fused_is_its_pass;
  for (std::size_t k = 0; k < chain.stages().size(); ++k) {
    const RuleChain::Stage& stage = chain.stages()[k];
    const std::string scan_name =
        std::string(table.name) + ": stage " + std::to_string(k + 1) + ": fused letter scan";
    const std::string rows = row_span(stage);
    if (stage.scan) {
      std::printf("    stage %zu: %s, one fused scan\n", k + 1, rows.c_str());
      print_scan(*stage.scan, "      ", scan_name + ": ", counts, losses);
      continue;
    }
    if (chain.dead_rows()[stage.first_row]) {
      std::printf("    stage %zu: %s, dead: runs not at all\n", k + 1, rows.c_str());
      continue;
    }
    const FastPath alone = alone_because(chain, stage.first_row);
    std::printf("    stage %zu: %s, alone on its own matcher: no fused scan takes it: %s\n", k + 1,
                rows.c_str(), because(alone).c_str());
    if (counts) losses.note(scan_name, alone);
  }
}

const char* pass_name(const RuleChain& chain) {
  if (chain.fused()) return "by the fused letter scan";
  if (chain.sparse()) return "by the sparse word pass";
  return "by its rows one by one";
}

void print_chain(const Table& table, const RuleChain& chain, Losses& losses) {
  const char* name = table.name;
  std::size_t live = 0;
  for (const auto& dead : chain.dead_rows()) live += !dead;
  const std::size_t stages = chain.stages().size();
  const std::string pass =
      stages > 0 ? "in " + std::to_string(stages) + " stages" : pass_name(chain);
  std::printf("%s: %zu rows, %zu live, done %s\n", name, table.rows.size(), live, pass.c_str());
  print_rows(table.rows, chain, name, losses);
  std::printf("  fused letter scan: %s\n", verdict(chain.fused_path()).c_str());
  if (const auto& scan = chain.fused_scan()) {
    print_scan(*scan, "    ", std::string(name) + ": fused letter scan: ", true, losses);
  }
  std::printf("  sparse word pass: %s\n", verdict(chain.sparse_path()).c_str());
  if (chain.fused() || chain.sparse()) return;
  std::printf("  split into stages: %s\n", verdict(chain.split_path()).c_str());
  print_stages(table, chain, losses);
  // Stages of fused scans are the fused scan's place in a letter table; their own losses
  // are noted above.
  if (stages == 0 || !table.fused_is_its_pass) {
    losses.note(std::string(name) + ": " + table.pass_name, (chain.*table.pass)());
  }
}

std::string separator_summary(const EnginePlan& plan) {
  std::size_t count = 0;
  for (const bool separates : plan.separator) count += separates;
  std::string text = std::to_string(count) + " bytes that no row matches";
  if (count == 0) return text;
  std::string some;
  for (const char c : std::string_view(" ,;\n\t0")) {
    if (!plan.separator[babytalk::byte_index(c)]) continue;
    if (!some.empty()) some += ' ';
    some += quoted({&c, 1});
  }
  return some.empty() ? text : text + ", among them " + some;
}

void print_engine(const EnginePlan& plan, Losses& losses) {
  std::printf("engine\n");
  const struct {
    const char* what;
    const FastPath& path;
    std::string detail;
  } facts[] = {
      {"endings placed by the letter scan", plan.places_endings_path, ""},
      {"split points", plan.split_points_path, separator_summary(plan)},
      {"lines rewritten together", plan.lines_together_path, ""},
      {"streaming", plan.streaming_path, ""},
  };
  for (const auto& fact : facts) {
    std::string line = std::string(fact.what) + ": " + verdict(fact.path);
    if (fact.path.taken() && !fact.detail.empty()) line += " (" + fact.detail + ")";
    std::printf("  %s\n", line.c_str());
    losses.note(std::string("engine: ") + fact.what, fact.path);
  }
}

void print_plan(std::span<const RewriteRule> word_table,
                std::span<const RewriteRule> letter_table) {
  const EnginePlan plan(word_table, letter_table, babytalk::engine_plan().mark_endings);
  Losses losses;
  print_chain({"word_rules", word_table, "sparse word pass", &RuleChain::sparse_path, false},
              plan.words, losses);
  print_chain({"letter_rules", letter_table, "fused letter scan", &RuleChain::fused_path, true},
              plan.letters, losses);
  print_engine(plan, losses);
  if (losses.lines.empty()) {
    std::printf("fast paths lost: none\n");
    return;
  }
  std::printf("fast paths lost: %zu\n", losses.lines.size());
  for (const std::string& line : losses.lines) std::printf("  %s\n", line.c_str());
}

// The rows of a file: one a line, the pattern, a tab and the replacement; empty lines are
// passed over. Nothing when the file cannot be read or a line is not a row.
std::optional<std::vector<RewriteRule>> read_rows(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "babytalk_plan: cannot read %s\n", path);
    return std::nullopt;
  }
  std::vector<RewriteRule> rows;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::fprintf(stderr, "babytalk_plan: %s:%zu: a row is a pattern, a tab and a replacement\n",
                   path, number);
      return std::nullopt;
    }
    rows.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return rows;
}

void print_rows_file(std::span<const RewriteRule> table) {
  for (const RewriteRule& rule : table) {
    std::printf("%s\t%s\n", rule.pattern.c_str(), rule.replacement.c_str());
  }
}

constexpr const char* usage_text =
    "usage: babytalk_plan [--words FILE] [--letters FILE] [--run | --bench FILE]\n"
    "       babytalk_plan --rows words|letters\n"
    "       babytalk_plan --help\n";

int usage() {
  std::fputs(usage_text, stderr);
  return 2;
}

int help() {
  std::fputs(usage_text, stdout);
  std::printf(
      "\n"
      "How the engine plans the rule tables, and what an edit of them keeps and costs.\n"
      "\n"
      "With no --run or --bench it prints the plan: each row's matcher, whether it is\n"
      "live and which rows share its scan; the pass of each table, or its stages; what\n"
      "the engine does with lines. Where a fast path does not apply it says why, and it\n"
      "ends with \"fast paths lost: none\", or their count and list.\n"
      "\n"
      "  --words FILE    the word rows from FILE in place of the shipped ones\n"
      "  --letters FILE  the letter rows from FILE in place of the shipped ones\n"
      "                  (one row a line: the pattern, a tab, the replacement, as they are)\n"
      "  --rows TABLE    print the shipped rows of TABLE (words or letters) in that form\n"
      "  --run           rewrite standard input line by line with these tables and no\n"
      "                  endings, as `babytalk -p --nre` does with the shipped ones\n"
      "  --bench FILE    time these tables against the shipped ones over FILE (line by\n"
      "                  line, endings on, %d runs of each taking turns); the last line\n"
      "                  is \"throughput edited/shipped: R\", the median of the pairs\n"
      "  --help          this text\n"
      "\n"
      "What an edit keeps. Every result stays exact: a pattern the engine cannot parse\n"
      "runs on std::regex, compiled once. The fast paths stay while the rows keep these\n"
      "shapes, each with a fixed replacement or one using $1 and $&:\n"
      "  - a literal (\"you're\"), one byte of a set (\"[rl]\", \"(?:r|l)\"), or a literal\n"
      "    then a captured byte of a set (\"n([aeiou])\");\n"
      "  - word rows: at most %zu live rows, all literal with fixed text (one search\n"
      "    finds them all: the sparse word pass);\n"
      "  - letter rows: a shape the fused letter scan takes (the plan names the row that\n"
      "    breaks it).\n"
      "A row that can never match after the rows before it is dead, and costs nothing.\n"
      "\n"
      "What it costs. A row on std::regex runs alone and may match any byte: the text\n"
      "loses its split points, lines are no longer rewritten together, and a long\n"
      "line cannot be streamed. A table beyond the sparse pass and one fused scan runs\n"
      "in stages, the fewest fused scans that keep its rows' order, a row that no scan\n"
      "takes on its own matcher; where no two consecutive rows share a scan, its rows\n"
      "run one by one. Each loss is listed at the end of the plan; --bench measures\n"
      "what it costs on your text before the edit ships.\n",
      plan_tool::bench_repetitions, babytalk::LiteralFinder::max_needles);
  return 0;
}

// What the command line asks for.
struct Request {
  std::vector<RewriteRule> words{babytalk::word_rules.begin(), babytalk::word_rules.end()};
  std::vector<RewriteRule> letters{babytalk::letter_rules.begin(), babytalk::letter_rules.end()};
  bool run = false;
  const char* bench_file = nullptr;
};

// The request, or the exit status when there is nothing more to do.
std::variant<Request, int> parse(int argc, char** argv) {
  Request request;
  for (int k = 1; k < argc; ++k) {
    const std::string_view option = argv[k];
    if (option == "--help") return help();
    if (option == "--run") {
      request.run = true;
      continue;
    }
    if (k + 1 == argc) return usage();
    const char* value = argv[++k];
    if (option == "--rows" && argc == 3) {
      const std::string_view table = value;
      if (table != "words" && table != "letters") return usage();
      print_rows_file(table == "words" ? std::span<const RewriteRule>(request.words)
                                       : request.letters);
      return 0;
    }
    if (option == "--bench") {
      request.bench_file = value;
      continue;
    }
    if (option != "--words" && option != "--letters") return usage();
    auto rows = read_rows(value);
    if (!rows) return 2;
    (option == "--words" ? request.words : request.letters) = std::move(*rows);
  }
  if (request.run && request.bench_file != nullptr) return usage();
  return request;
}

int serve(const Request& request) {
  if (!request.run && request.bench_file == nullptr) {
    print_plan(request.words, request.letters);
    return 0;
  }
  const babytalk::Engine edited = plan_tool::edited_engine(request.words, request.letters);
  return request.run ? plan_tool::run_lines(edited)
                     : plan_tool::time_engines(edited, request.bench_file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::variant<Request, int> request = parse(argc, argv);
  if (const int* status = std::get_if<int>(&request)) return *status;
  try {
    return serve(std::get<Request>(request));
  } catch (const std::regex_error& error) {
    std::fprintf(stderr, "babytalk_plan: a pattern is not a valid regular expression: %s\n",
                 error.what());
    return 2;
  }
}
