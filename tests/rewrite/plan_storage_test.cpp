#include "rewrite/plans/plan_storage.hpp"

#include <bitset>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace babytalk {
namespace {

// What the containers of a plan compiled into the program are made of: usable in a
// constant expression, with nothing to allocate or destroy.
constexpr char borrowed_text[] = "ny\0x";
constexpr int borrowed_numbers[] = {3, 1, 4};
constexpr PlanText compiled_text(borrow, borrowed_text, 4);
constexpr PlanVector<int> compiled_numbers(borrow, borrowed_numbers, 3);
static_assert(compiled_text.size() == 4 && compiled_text[3] == 'x');
static_assert(compiled_numbers.size() == 3 && compiled_numbers.back() == 4);
static_assert(ByteSet().set('a').set(200).count() == 2);
static_assert((~ByteSet()).all() && ByteSet().none());

TEST(PlanStorage, ABorrowedContainerReadsTheStaticDataItself) {
  EXPECT_EQ(compiled_text.data(), borrowed_text);
  EXPECT_EQ(compiled_text.view(), std::string_view("ny\0x", 4));
  const PlanText copy = compiled_text;
  EXPECT_EQ(copy.data(), borrowed_text);
  const PlanVector<int> numbers = compiled_numbers;
  EXPECT_EQ(numbers.data(), borrowed_numbers);
}

// A plan derived while the program runs owns its bytes: a copy or a change never reaches
// the original, and a moved-from container is empty, not sharing.
TEST(PlanStorage, AnOwnedContainerCopiesDeeplyAndChangesOnlyItself) {
  std::string source = "owl";
  PlanText text(source);
  source[0] = 'x';
  EXPECT_EQ(text, "owl");
  PlanText copy = text;
  EXPECT_NE(copy.data(), text.data());
  PlanText moved = std::move(copy);
  EXPECT_EQ(moved, "owl");

  PlanVector<std::string> words;
  words.push_back("uwu");
  PlanVector<std::string> other = words;
  other[0] = "owo";
  other.emplace_back(">w<");
  EXPECT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], "uwu");
  EXPECT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0], "owo");

  // Changing a borrowed container makes the elements its own first.
  PlanVector<int> numbers = compiled_numbers;
  numbers.push_back(1);
  numbers[0] = 9;
  EXPECT_NE(numbers.data(), borrowed_numbers);
  EXPECT_EQ(borrowed_numbers[0], 3);
  EXPECT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], 9);
  EXPECT_TRUE(numbers == (PlanVector<int>{9, 1, 4, 1}));
}

// ByteSet stands in for std::bitset<256>: the same answers on random sets.
TEST(PlanStorage, AByteSetAnswersAsABitsetDoes) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    ByteSet a;
    ByteSet b;
    std::bitset<256> x;
    std::bitset<256> y;
    for (int k = round % 40; k > 0; --k) {
      const int first = byte(generator);
      const int second = byte(generator);
      a.set(first);
      x.set(first);
      b.set(second);
      y.set(second);
    }
    const ByteSet joined = a | b;
    const ByteSet common = a & ~b;
    for (int value = 0; value < 256; ++value) {
      ASSERT_EQ(joined.test(value), (x | y).test(value));
      ASSERT_EQ(common[value], (x & ~y).test(value));
    }
    EXPECT_EQ(joined.count(), (x | y).count());
    EXPECT_EQ(common.any(), (x & ~y).any());
    EXPECT_EQ(a == b, x == y);
  }
}

}  // namespace
}  // namespace babytalk
