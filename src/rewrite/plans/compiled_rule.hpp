#pragma once

// Internal to the engine: CompiledRule, one rule's matcher, and the scratch buffers with their
// padding (padded_copy) that the passes share.
// Tested by: tests/rewrite/compiled_rule_test.cpp, row_group_test.cpp, row_stream_test.cpp,
// engine_plan_test.cpp; fuzz/fuzz_rewrite.cpp.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/buffers/padding.hpp"
#include "rewrite/plans/fast_path.hpp"
#include "rewrite/plans/literal_search.hpp"
#include "rewrite/plans/plan_storage.hpp"
#include "rewrite/rules.hpp"

namespace babytalk {

inline std::size_t byte_index(char c) {
  return static_cast<unsigned char>(c);
}

// Grows a scratch buffer to hold at least `needed` bytes: to an eighth more than that, so
// that a reused buffer asked for about the same again (the next batch of lines, slightly
// longer) need not grow, but at least by half, so that one asked for a little more at a
// time grows in few resizes. Every byte it grows by is written (resize fills it), and so
// is a page the process must be given: growing to twice the size, as for an append, would
// touch pages that are never used.
inline void grow_buffer(std::string& buffer, std::size_t needed) {
  buffer.resize(std::max(needed + needed / 8, buffer.size() + buffer.size() / 2));
}

// Grows a scratch buffer so that at least `size` bytes, and the padding after them, can
// be written to its start. Buffers only grow, so a reused one stops allocating once it
// has seen the largest text.
inline char* writable(std::string& buffer, std::size_t size) {
  if (buffer.size() < size + padding) grow_buffer(buffer, size + padding);
  return buffer.data();
}

// text copied to the start of buffer, with the padding after it.
inline std::string_view padded_copy(std::string_view text, std::string& buffer) {
  char* data = writable(buffer, text.size());
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  return {data, text.size()};
}

// The std::regex of a rule that has no matcher of its own, compiled once: when the rule
// is compiled while the program runs, or on first use for a plan compiled into the program.
class LazyRegex {
 public:
  constexpr explicit LazyRegex(PlanText pattern) : pattern_(std::move(pattern)) {}
  LazyRegex(const LazyRegex&) = delete;
  LazyRegex& operator=(const LazyRegex&) = delete;
  ~LazyRegex();

  std::string_view pattern() const { return pattern_; }
  const std::regex& get() const;

 private:
  PlanText pattern_;
  mutable std::once_flag compiled_once_;
  mutable std::regex* compiled_ = nullptr;
};

// A rule's LazyRegex: its own, or one with static storage.
class RegexRef {
 public:
  constexpr RegexRef() = default;
  constexpr RegexRef(Borrow, const LazyRegex* regex) : regex_(regex) {}
  explicit RegexRef(std::string_view pattern);
  constexpr RegexRef(const RegexRef& other) : regex_(other.regex_) {
    if (other.owned_) copy();
  }
  constexpr RegexRef(RegexRef&& other) noexcept
      : regex_(std::exchange(other.regex_, nullptr)), owned_(std::exchange(other.owned_, false)) {}
  constexpr RegexRef& operator=(RegexRef other) noexcept {
    std::swap(regex_, other.regex_);
    std::swap(owned_, other.owned_);
    return *this;
  }
  constexpr ~RegexRef() {
    if (owned_) release();
  }

  const LazyRegex* get() const { return regex_; }
  // The same pattern, or none on either side.
  friend bool operator==(const RegexRef& a, const RegexRef& b) {
    if (a.regex_ == nullptr || b.regex_ == nullptr) return a.regex_ == b.regex_;
    return a.regex_->pattern() == b.regex_->pattern();
  }
  const std::regex& operator*() const { return regex_->get(); }

 private:
  void copy();
  void release();

  const LazyRegex* regex_ = nullptr;
  bool owned_ = false;
};

// What a CompiledRule is made of (see below), gathered so that the build can write a
// compiled rule out as constant data (passes/engine_source.cpp).
struct CompiledRuleData {
  enum class Shape { literal, byte_set, literal_then_class, regex };
  // A piece of the replacement: fixed text, or a reference to a group (0: whole match).
  struct Piece {
    PlanText text;
    int group = -1;
    friend bool operator==(const Piece&, const Piece&) = default;
  };

  Shape shape_ = Shape::regex;
  LiteralFinder finder_;
  ByteSet class_;
  // A byte_set pattern's bytes as one-byte needles, when they are few enough for one
  // search (LiteralFinder::max_needles); else the bytes are tested one by one.
  LiteralFinder class_finder_;
  ByteSet match_bytes_;
  PlanVector<Piece> pieces_;
  std::size_t fixed_replacement_size_ = 0;
  std::size_t match_references_ = 0;
  bool short_fixed_replacement_ = false;
  std::array<char, 16> replacement_block_{};
  std::optional<PlanText> fixed_replacement_;
  RegexRef regex_;
  PlanText format_;
  FastPath own_matcher_;
  friend bool operator==(const CompiledRuleData&, const CompiledRuleData&) = default;
};

// One rewrite rule compiled into the cheapest matcher that reproduces what
// std::regex_replace (ECMAScript, default flags) does with it:
//   literal             a fixed byte string, e.g. "you're"
//   byte_set            one byte out of a few, e.g. "(?:r|l)" or "[rl]"
//   literal_then_class  a fixed string, then one byte out of a few, captured: "n([aeiou])"
//   regex               anything else, on a std::regex compiled once
// The replacement format is parsed once into literal text and references to the whole
// match ($&) or to the captured byte ($1); a format using anything rarer falls back to
// the regex as well, so that no table edit can change results unnoticed.
class CompiledRule : private CompiledRuleData {
 public:
  using Shape = CompiledRuleData::Shape;

  explicit CompiledRule(const RewriteRule& rule);
  // A rule compiled by the build into the program.
  constexpr CompiledRule(Borrow, CompiledRuleData data) : CompiledRuleData(std::move(data)) {}

  // What the rule is made of.
  const CompiledRuleData& data() const { return *this; }
  friend bool operator==(const CompiledRule& a, const CompiledRule& b) {
    return a.data() == b.data();
  }

  Shape shape() const { return shape_; }
  // Whether the rule has a matcher of its own; when it runs on std::regex, why.
  const FastPath& own_matcher() const { return own_matcher_; }
  // The fixed part of a literal or literal_then_class pattern.
  std::string_view literal() const { return finder_.needle(); }
  // The one-byte set of a byte_set pattern, or the captured class of literal_then_class.
  const ByteSet& byte_class() const { return class_; }
  // Every byte that can be part of a match; all bytes for a regex.
  const ByteSet& match_bytes() const { return match_bytes_; }
  // The replacement when it is fixed text (no reference to the match).
  const std::optional<PlanText>& fixed_replacement() const { return fixed_replacement_; }
  // The replacement as fixed text followed by one reference to the captured byte ("ny$1"
  // gives "ny"), when it has that form.
  std::optional<std::string> text_before_capture() const;
  // An upper bound of the rewritten size of a text of `size` bytes.
  std::size_t max_output(std::size_t size) const;

  // When the rule matches `text` (which must be followed by the padding, as in a scratch
  // buffer), writes the rewritten text to the start of `out` (grown
  // as needed), sets `out_size` and returns true. Otherwise returns false and writes nothing.
  bool apply(std::string_view text, std::string& out, std::size_t& out_size) const {
    std::size_t last_match_end = 0;
    return apply(text, out, out_size, last_match_end);
  }
  // The same, and on a match sets last_match_end to where the last match ends in text
  // (not for the regex shape).
  bool apply(std::string_view text, std::string& out, std::size_t& out_size,
             std::size_t& last_match_end) const;
  // The length of every match, when all have one (all shapes but the regex).
  std::optional<std::size_t> match_size() const;

 private:
  FastPath parse_pattern(const std::string& pattern);
  FastPath parse_format(const std::string& format, int groups);
  char* write_replacement(char* out, std::string_view match) const;
  bool apply_regex(std::string_view text, std::string& out, std::size_t& out_size) const;
};

}  // namespace babytalk
