/*
 * Checks how option text becomes a bool or a string, and how a default reaches a converter. A
 * default arrives twice, as a typed converter and as its printed text; the typed value is taken
 * when both sides have the same type, and otherwise the text is converted. The cases give the two
 * forms different values wherever the result must show which one was used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "argparse/convert.hpp"

namespace {

using argparse::ConvertBase;
using argparse::ConvertType;

TEST(TextToBool, OnlyTrueInAnyCaseAndOneReadAsTrue) {
  struct Row {
    std::string text;
    bool expected;
  };
  // The explicit length 5 keeps the NUL inside the string, so "true" followed by a NUL is a
  // different text and reads as false. The last two rows have a byte above 0x7F in place of a
  // letter.
  const std::vector<Row> rows = {
      {"true", true},     {"TRUE", true},     {"True", true},   {"tRuE", true},
      {"1", true},        {"false", false},   {"FALSE", false}, {"0", false},
      {"", false},        {"yes", false},     {"on", false},    {" true", false},
      {"true ", false},   {"1 ", false},      {"01", false},    {"2", false},
      {"tru", false},     {"truee", false},   {"-1", false},    {std::string("true\0", 5), false},
      {"TRU\xC9", false}, {"\xF4rue", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(argparse::text_to_bool(row.text), row.expected) << "text '" << row.text << "'";
    // A new converter for each row, so no result can be left over from the row before.
    ConvertType<bool> flag;
    flag.convert(row.text);
    EXPECT_EQ(flag.data, row.expected) << "bool converter, text '" << row.text << "'";
  }
}

TEST(ConvertType, TextConverterStoresEveryTextUnchanged) {
  const std::vector<std::string> texts = {"", " Mixed Case ", "-3", std::string("a\0b", 3),
                                          "\xE2\x9C\x93"};
  for (const std::string& text : texts) {
    // Starts from a value that is in none of the rows, so a convert that stored nothing would
    // fail, even for the empty text.
    ConvertType<std::string> converter("earlier");
    converter.convert(text);
    EXPECT_EQ(converter.data, text);
  }
}

TEST(ConvertType, AppliesSameTypeDefaultByValueAndOtherTypeByText) {
  {
    // The flag starts as true and the text also says true, so only the typed false can make it
    // false.
    ConvertType<bool> flag;
    flag.data = true;
    const std::unique_ptr<ConvertBase> typed_false = std::make_unique<ConvertType<bool>>(false);
    flag.apply_default(typed_false, "true");
    EXPECT_FALSE(flag.data) << "same type: the typed value wins over the text";
  }
  {
    ConvertType<std::string> text;
    const std::unique_ptr<ConvertBase> typed_false = std::make_unique<ConvertType<bool>>(false);
    text.apply_default(typed_false, "false");
    EXPECT_EQ(text.data, "false") << "bool default into a text converter arrives as its text";
  }
  {
    ConvertType<std::string> text;
    const std::unique_ptr<ConvertBase> typed = std::make_unique<ConvertType<std::string>>("typed");
    text.apply_default(typed, "printed");
    EXPECT_EQ(text.data, "typed");
  }
  {
    // The typed string says "true" and the text says "0", so false shows that the text was read.
    ConvertType<bool> flag;
    const std::unique_ptr<ConvertBase> typed = std::make_unique<ConvertType<std::string>>("true");
    flag.apply_default(typed, "0");
    EXPECT_FALSE(flag.data) << "text default into a bool converter is read from the text";
  }
}

// Claims to hold a bool without being a bool converter.
class ImpostorBool : public ConvertBase {
 public:
  void convert(const std::string&) override {}
  void apply_default(const std::unique_ptr<ConvertBase>&, const std::string&) override {}
  // The hash of bool itself, though the object is no ConvertType<bool>. Code that cast on the hash
  // alone would read a `data` member that does not exist here.
  std::size_t type_hash() const override { return typeid(bool).hash_code(); }
  std::string allowed_values() const override { return {}; }
};

TEST(ConvertType, ForeignConverterWithMatchingHashFallsBackToText) {
  ConvertType<bool> flag;
  const std::unique_ptr<ConvertBase> impostor = std::make_unique<ImpostorBool>();
  // With no typed value to take, the flag can become true only by converting "TRUE".
  flag.apply_default(impostor, "TRUE");
  EXPECT_TRUE(flag.data);
}

TEST(ConvertType, TypeHashTellsTheTwoTypesApartAndAllowsAnyText) {
  const ConvertType<bool> flag_a, flag_b;
  const ConvertType<std::string> text;
  // Two objects are compared because the hash must depend on the type, not on the object.
  EXPECT_EQ(flag_a.type_hash(), flag_b.type_hash());
  EXPECT_NE(flag_a.type_hash(), text.type_hash());
  EXPECT_EQ(flag_a.allowed_values(), "");
  EXPECT_EQ(text.allowed_values(), "");
}

}  // namespace
