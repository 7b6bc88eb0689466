// A plan written out as C++ source: every container becomes an array member of one
// constant-initialised object, and every container, text and row pointer refers into it.
// Tested by: tests/rewrite/engine_source_test.cpp.
#include "rewrite/passes/engine_source.hpp"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "rewrite/passes/ending_pass.hpp"

namespace babytalk {
namespace {

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

std::string hex(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "ull";
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

// A byte as it stands in a literal: itself where that is plain, else a three-digit octal
// escape, which no digit after it can extend.
void put_escaped(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '\'' && c != '?') {
    out += c;
    return;
  }
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + (byte >> 3 & 7));
  out += static_cast<char>('0' + (byte & 7));
}

std::string character(char c) {
  std::string out = "'";
  put_escaped(out, c);
  return out + "'";
}

std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) put_escaped(out, c);
  return out + "\"";
}

std::string text(std::string_view value) {
  return "PlanText(borrow, " + string_literal(value) + ", " + number(value.size()) + ")";
}

std::string byte_set(const ByteSet& set) {
  return "ByteSet::of_words(" + hex(set.word(0)) + ", " + hex(set.word(1)) + ", " +
         hex(set.word(2)) + ", " + hex(set.word(3)) + ")";
}

std::string fast_path(const FastPath& path) {
  if (path.taken()) return "FastPath()";
  std::string out = "FastPath::lost(" + string_literal(path.reason());
  if (path.row()) out += ", " + number(*path.row());
  return out + ")";
}

template <class T, std::size_t N, class Write>
std::string array(const std::array<T, N>& values, Write write) {
  std::string out = "{{";
  for (std::size_t k = 0; k < N; ++k) out += (k == 0 ? "" : ", ") + write(values[k]);
  return out + "}}";
}

template <std::size_t N>
std::string bytes(const std::array<char, N>& values) {
  return array(values, character);
}

template <class T, std::size_t N>
std::string numbers(const std::array<T, N>& values) {
  return array(values, [](T value) { return number(value); });
}

template <std::size_t N>
std::string booleans(const std::array<bool, N>& values) {
  return array(values, boolean);
}

class EngineWriter {
 public:
  std::string write(const EnginePlan& plan, std::string_view function);

 private:
  // An array member of the object that holds the plan.
  struct Array {
    const void* begin;
    std::size_t element_size;
    std::size_t count;
    std::string name;
  };

  // The elements of values as an array member, each written by `write`; the container
  // that borrows them.
  template <class T, class Write>
  std::string vector(const PlanVector<T>& values, std::string_view type, Write write) {
    if (values.empty()) return "PlanVector<" + std::string(type) + ">()";
    std::string elements;
    for (const T& value : values) elements += "      " + write(value) + ",\n";
    const std::string name = "a" + number(arrays_.size());
    arrays_.push_back({values.data(), sizeof(T), values.size(), name});
    members_ += "  " + std::string(type) + " " + name + "[" + number(values.size()) + "];\n";
    initializers_ += "    ." + name + " = {\n" + elements + "    },\n";
    return "PlanVector<" + std::string(type) + ">(borrow, shipped.value." + name + ", " +
           number(values.size()) + ")";
  }

  // Where `element` lies among the arrays written so far.
  template <class T>
  std::string pointer(const T* element) const {
    for (const Array& written : arrays_) {
      const auto* begin = static_cast<const T*>(written.begin);
      if (written.element_size == sizeof(T) && element >= begin &&
          element < begin + written.count) {
        return "&shipped.value." + written.name + "[" +
               number(static_cast<std::size_t>(element - begin)) + "]";
      }
    }
    throw std::logic_error("a plan points outside the arrays written");
  }

  std::string texts(const PlanVector<PlanText>& values) { return vector(values, "PlanText", text); }
  std::string finder(const LiteralFinder& finder);
  std::string rule(const CompiledRule& rule);
  std::string group(const RowGroup& group);
  std::string chain(const RuleChain& chain);
  std::string sparse(const RuleChainData::SparsePlan& plan);
  std::string scan(const FusedLetterScan& scan);
  std::string letter_tables(const kernels::LetterScanTables& tables);

  std::vector<Array> arrays_;
  std::string members_;
  std::string initializers_;
  std::string regexes_;
  std::size_t regex_count_ = 0;
};

std::string EngineWriter::finder(const LiteralFinder& finder) {
  const kernels::FinderTables& tables = finder.tables();
  const std::string key = vector(tables.key, "kernels::FilterKey", [](const kernels::FilterKey& k) {
    return "kernels::FilterKey{" + character(k.first) + ", " + character(k.second) + ", " +
           character(k.last) + ", " + number(k.second_at) + ", " + number(k.last_at) + "}";
  });
  const std::string words =
      vector(tables.needle_words, "kernels::NeedleWords", [](const kernels::NeedleWords& words) {
        const auto hexes = [](std::uint64_t w) { return hex(w); };
        return "kernels::NeedleWords{" + array(words.word, hexes) + ", " +
               array(words.mask, hexes) + ", " + number(words.size) + "}";
      });
  const std::string buckets =
      vector(tables.buckets, "kernels::BucketTables", [](const kernels::BucketTables& b) {
        const auto halves = [](const std::array<char, 16>& half) { return bytes(half); };
        const auto with = [](const std::array<std::uint64_t, 256>& row) { return array(row, hex); };
        return "kernels::BucketTables{" + array(b.low, halves) + ", " + array(b.high, halves) +
               ", " + array(b.needles_with, with) + ", " + hex(b.short_needles) + "}";
      });
  return "LiteralFinder(borrow, kernels::FinderTables{.needles = " + texts(tables.needles) +
         ", .shortest = " + number(tables.shortest) + ", .longest = " + number(tables.longest) +
         ", .keys = " + number(tables.keys) + ", .key = " + key + ", .needle_words = " + words +
         ", .buckets = " + buckets + "})";
}

std::string EngineWriter::rule(const CompiledRule& rule) {
  const CompiledRuleData& d = rule.data();
  const std::string pieces =
      vector(d.pieces_, "CompiledRuleData::Piece", [](const CompiledRuleData::Piece& piece) {
        return "CompiledRuleData::Piece{" + text(piece.text) + ", " + std::to_string(piece.group) +
               "}";
      });
  std::string regex = "RegexRef()";
  if (d.regex_.get() != nullptr) {
    // Compiled on first use, so that a run that never needs it never pays for it.
    const std::string name = "regex" + number(regex_count_++);
    regexes_ += "constinit Immortal<LazyRegex> " + name + "{LazyRegex(" +
                text(d.regex_.get()->pattern()) + ")};\n";
    regex = "RegexRef(borrow, &" + name + ".value)";
  }
  static constexpr const char* shapes[] = {"literal", "byte_set", "literal_then_class", "regex"};
  return "CompiledRule(borrow, CompiledRuleData{.shape_ = CompiledRule::Shape::" +
         std::string(shapes[static_cast<int>(d.shape_)]) + ", .finder_ = " + finder(d.finder_) +
         ", .class_ = " + byte_set(d.class_) + ", .class_finder_ = " + finder(d.class_finder_) +
         ", .match_bytes_ = " + byte_set(d.match_bytes_) + ", .pieces_ = " + pieces +
         ", .fixed_replacement_size_ = " + number(d.fixed_replacement_size_) +
         ", .match_references_ = " + number(d.match_references_) +
         ", .short_fixed_replacement_ = " + boolean(d.short_fixed_replacement_) +
         ", .replacement_block_ = " + bytes(d.replacement_block_) + ", .fixed_replacement_ = " +
         (d.fixed_replacement_ ? "std::optional<PlanText>(" + text(*d.fixed_replacement_) + ")"
                               : std::string("std::nullopt")) +
         ", .regex_ = " + regex + ", .format_ = " + text(d.format_) +
         ", .own_matcher_ = " + fast_path(d.own_matcher_) + "})";
}

std::string EngineWriter::group(const RowGroup& group) {
  const RowGroupData& d = group.data();
  const std::string rows =
      vector(d.rows_, "RowGroupData::Member", [](const RowGroupData::Member& member) {
        return "RowGroupData::Member{" + number(member.pattern_size) + ", " +
               text(member.replacement) + ", " + bytes(member.block) + ", " +
               boolean(member.in_block) + "}";
      });
  return "RowGroup(borrow, RowGroupData{.rows_ = " + rows + ", .patterns_ = " + texts(d.patterns_) +
         ", .finder_ = " + finder(d.finder_) +
         ", .shortest_pattern_ = " + number(d.shortest_pattern_) +
         ", .longest_replacement_ = " + number(d.longest_replacement_) + "})";
}

std::string EngineWriter::sparse(const RuleChainData::SparsePlan& plan) {
  const std::string rows =
      vector(plan.rows, "RuleChainData::SparseRow", [this](const RuleChainData::SparseRow& row) {
        const std::string meetings = vector(
            row.meetings, "RuleChainData::Meeting", [](const RuleChainData::Meeting& meeting) {
              return "RuleChainData::Meeting{" + number(meeting.later) + ", " +
                     text(meeting.before) + ", " + text(meeting.after) + "}";
            });
        return "RuleChainData::SparseRow{" + number(row.pattern_size) + ", " +
               text(row.replacement) + ", " + bytes(row.block) + ", " + boolean(row.in_block) +
               ", " + number(row.reach) + ", " + meetings + ", " + boolean(row.shrinks) + ", " +
               booleans(row.byte_before) + ", " + booleans(row.byte_after) + ", " +
               boolean(row.meets_anywhere) + "}";
      });
  return "RuleChainData::SparsePlan{" + finder(plan.finder) + ", " + rows + ", " +
         booleans(plan.outside) + ", " + std::to_string(plan.max_reach) + "}";
}

std::string EngineWriter::letter_tables(const kernels::LetterScanTables& t) {
  const std::string followers = vector(t.followers, "std::array<std::uint8_t, 256>",
                                       [](const std::array<std::uint8_t, 256>& row) {
                                         return "std::array<std::uint8_t, 256>" + numbers(row);
                                       });
  const std::string blocks = vector(
      t.text_blocks, "std::array<char, 16>",
      [](const std::array<char, 16>& block) { return "std::array<char, 16>" + bytes(block); });
  const auto small_numbers = [this](const PlanVector<std::uint8_t>& values) {
    return vector(values, "std::uint8_t", [](std::uint8_t value) { return number(value); });
  };
  return "kernels::LetterScanTables{.map = " + numbers(t.map) +
         ", .insertion_slot = " + numbers(t.insertion_slot) + ", .tails = " + texts(t.tails) +
         ", .followers = " + followers + ", .texts = " + texts(t.texts) +
         ", .literal = " + text(t.literal) +
         ", .literal_replacement = " + text(t.literal_replacement) +
         ", .vector_path = " + boolean(t.vector_path) +
         ", .has_leaders = " + boolean(t.has_leaders) +
         ", .filter_followers = " + boolean(t.filter_followers) +
         ", .map_from = " + bytes(t.map_from) + ", .map_flip = " + bytes(t.map_flip) +
         ", .nibble_map = " + boolean(t.nibble_map) + ", .high_nibble = " + boolean(t.high_nibble) +
         ", .nibble_from = " + bytes(t.nibble_from) + ", .nibble_flip = " + bytes(t.nibble_flip) +
         ", .leaders = " + bytes(t.leaders) +
         ", .has_tailed_leaders = " + boolean(t.has_tailed_leaders) +
         ", .tailed_leaders = " + bytes(t.tailed_leaders) +
         ", .tail_firsts = " + bytes(t.tail_firsts) +
         ", .folded_followers = " + bytes(t.folded_followers) +
         ", .follower_low = " + bytes(t.follower_low) +
         ", .common_shape = " + boolean(t.common_shape) +
         ", .common_shape_tails = " + number(t.common_shape_tails) + ", .text_blocks = " + blocks +
         ", .text_starts = " + small_numbers(t.text_starts) +
         ", .text_sizes = " + small_numbers(t.text_sizes) +
         ", .literal_block = " + bytes(t.literal_block) + "}";
}

std::string EngineWriter::scan(const FusedLetterScan& scan) {
  const FusedLetterScanData& d = scan.data();
  return "FusedLetterScan(borrow, FusedLetterScanData{.tables_ = " + letter_tables(d.tables_) +
         ", .longest_gain_ = " + number(d.longest_gain_) +
         ", .leader_bytes_ = " + byte_set(d.leader_bytes_) +
         ", .fixed_text_bytes_ = " + byte_set(d.fixed_text_bytes_) +
         ", .followers_of_any_ = " + byte_set(d.followers_of_any_) +
         ", .inserted_bytes_ = " + byte_set(d.inserted_bytes_) +
         ", .vector_refusal_ = " + fast_path(d.vector_refusal_) +
         ", .nibble_refusal_ = " + fast_path(d.nibble_refusal_) +
         ", .follower_refusal_ = " + fast_path(d.follower_refusal_) +
         ", .common_shape_refusal_ = " + fast_path(d.common_shape_refusal_) + "})";
}

std::string EngineWriter::chain(const RuleChain& chain) {
  const RuleChainData& d = chain.data();
  // The rows first: the rest points into them.
  const std::string rows =
      vector(d.rows_, "CompiledRule", [this](const CompiledRule& row) { return rule(row); });
  const std::string dead = vector(d.dead_, "DeadAfter", [](const DeadAfter& after) {
    return after ? "DeadAfter(" + number(*after) + ")" : std::string("DeadAfter()");
  });
  const std::string live =
      vector(d.live_, "RuleChainData::LiveRow", [this](const RuleChainData::LiveRow& row) {
        return "RuleChainData::LiveRow{" + pointer(row.rule) + ", " + hex(row.bit) + ", " +
               hex(row.contained_in) + ", " + hex(row.may_create) + ", " +
               boolean(row.clears_itself) + ", " + std::to_string(row.group) + "}";
      });
  const std::string groups =
      vector(d.groups_, "RowGroup", [this](const RowGroup& row) { return group(row); });
  const std::string filters = vector(
      d.pair_filters_, "RuleChainData::PairFilter", [](const RuleChainData::PairFilter& filter) {
        return "RuleChainData::PairFilter{" + hex(filter.bits) + ", " + hex(filter.row) + "}";
      });
  const std::string fused = d.fused_ ? "std::optional<FusedLetterScan>(" + scan(*d.fused_) + ")"
                                     : std::string("std::nullopt");
  const std::string sparse_plan =
      d.sparse_ ? "std::optional<RuleChainData::SparsePlan>(" + sparse(*d.sparse_) + ")"
                : std::string("std::nullopt");
  const std::string stages =
      vector(d.stages_, "RuleChainData::Stage", [this](const RuleChainData::Stage& stage) {
        return "RuleChainData::Stage{" + number(stage.first_row) + ", " + number(stage.rows) +
               ", " +
               (stage.scan ? "std::optional<FusedLetterScan>(" + scan(*stage.scan) + ")"
                           : std::string("std::nullopt")) +
               "}";
      });
  const std::string joins = vector(d.joins_, "FastPath", fast_path);
  return "RuleChain(borrow, RuleChainData{.rows_ = " + rows + ", .dead_ = " + dead +
         ", .live_ = " + live + ", .groups_ = " + groups + ", .pair_filters_ = " + filters +
         ", .pair_checked_rows_ = " + hex(d.pair_checked_rows_) + ", .fused_ = " + fused +
         ", .match_bytes_ = " + byte_set(d.match_bytes_) + ", .sparse_ = " + sparse_plan +
         ", .stages_ = " + stages + ", .joins_ = " + joins +
         ", .fused_path_ = " + fast_path(d.fused_path_) +
         ", .sparse_path_ = " + fast_path(d.sparse_path_) +
         ", .split_path_ = " + fast_path(d.split_path_) + "})";
}

std::string EngineWriter::write(const EnginePlan& plan, std::string_view function) {
  if (plan.mark_endings.draw != &random_spaced_ending) {
    throw std::invalid_argument("the plan's endings are not drawn by random_spaced_ending");
  }
  const std::string words = chain(plan.words);
  const std::string letters = chain(plan.letters);
  const auto row_pointer = [this](const CompiledRule* row) { return pointer(row); };
  const std::string all_rows = vector(plan.all_rows, "const CompiledRule*", row_pointer);
  const std::string letter_rows = vector(plan.letter_rows, "const CompiledRule*", row_pointer);
  std::string marks;
  for (std::size_t b = 0; b < 256; ++b) {
    if (plan.mark_endings.marks.test(b)) marks += static_cast<char>(b);
  }
  members_ += "  Engine engine;\n";
  initializers_ +=
      "    .engine = Engine(borrow, EnginePlanData{\n"
      "        .words = " +
      words +
      ",\n"
      "        .letters = " +
      letters +
      ",\n"
      "        .mark_endings = MarkEndings(std::string_view(" +
      string_literal(marks) + ", " + number(marks.size()) + "), " +
      number(plan.mark_endings.longest) +
      ", &random_spaced_ending),\n"
      "        .letters_place_endings = " +
      boolean(plan.letters_place_endings) +
      ",\n"
      "        .separator = " +
      booleans(plan.separator) +
      ",\n"
      "        .lines_together = " +
      boolean(plan.lines_together) +
      ",\n"
      "        .all_rows = " +
      all_rows +
      ",\n"
      "        .letter_rows = " +
      letter_rows +
      ",\n"
      "        .rows_can_stream = " +
      boolean(plan.rows_can_stream) +
      ",\n"
      "        .places_endings_path = " +
      fast_path(plan.places_endings_path) +
      ",\n"
      "        .split_points_path = " +
      fast_path(plan.split_points_path) +
      ",\n"
      "        .lines_together_path = " +
      fast_path(plan.lines_together_path) +
      ",\n"
      "        .streaming_path = " +
      fast_path(plan.streaming_path) +
      ",\n"
      "    }),\n";
  return "// The engine of the shipped tables, written by write_engine_source when the program\n"
         "// was built: the program starts with it made. Do not edit; edit rules.cpp.\n"
         "#include <array>\n#include <cstdint>\n#include <optional>\n#include <string_view>\n\n"
         "#include \"rewrite/passes/ending_pass.hpp\"\n"
         "#include \"rewrite/passes/engine.hpp\"\n\n"
         "namespace babytalk {\nnamespace {\n\n" +
         regexes_ + "struct Objects {\n" + members_ +
         "};\n\n"
         "constexpr Immortal<Objects> shipped{{\n" +
         initializers_ +
         "}};\n\n"
         "}  // namespace\n\n"
         "const Engine& " +
         std::string(function) +
         "() {\n  return shipped.value.engine;\n}\n\n"
         "}  // namespace babytalk\n";
}

}  // namespace

std::string engine_source(const EnginePlan& plan, std::string_view function) {
  return EngineWriter().write(plan, function);
}

}  // namespace babytalk
