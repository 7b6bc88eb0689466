#pragma once

// Internal to the engine: the containers a plan is made of. A plan is either derived
// while the program runs (an edited table, a test), and then owns its bytes, or compiled
// into the program by the build (the shipped tables, passes/engine_source.cpp), and then
// refers to constant data and needs no allocation, no construction and no destruction.
// Each container below does both: built with push_back and the like, it owns a heap copy;
// made with `borrow`, it refers to storage that lives as long as the program.
// Tested by: tests/rewrite/plan_storage_test.cpp, engine_source_test.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace babytalk {

// Marks a constructor that refers to static storage instead of copying it.
struct Borrow {};
inline constexpr Borrow borrow{};

// A set of byte values, usable in constant expressions (std::bitset is not, before C++23).
class ByteSet {
 public:
  constexpr ByteSet() = default;
  static constexpr ByteSet of_words(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2,
                                    std::uint64_t w3) {
    ByteSet set;
    set.words_ = {w0, w1, w2, w3};
    return set;
  }

  constexpr bool test(std::size_t byte) const { return (words_[byte >> 6] >> (byte & 63)) & 1; }
  constexpr bool operator[](std::size_t byte) const { return test(byte); }
  constexpr ByteSet& set(std::size_t byte) {
    words_[byte >> 6] |= std::uint64_t{1} << (byte & 63);
    return *this;
  }
  constexpr ByteSet& set() {
    words_.fill(~std::uint64_t{0});
    return *this;
  }
  constexpr ByteSet& reset() {
    words_.fill(0);
    return *this;
  }
  constexpr bool any() const { return (words_[0] | words_[1] | words_[2] | words_[3]) != 0; }
  constexpr bool none() const { return !any(); }
  constexpr bool all() const { return (words_[0] & words_[1] & words_[2] & words_[3]) == ~0ull; }
  constexpr std::size_t count() const {
    std::size_t total = 0;
    for (std::uint64_t word : words_) {
      for (; word != 0; word &= word - 1) ++total;
    }
    return total;
  }
  constexpr std::uint64_t word(std::size_t k) const { return words_[k]; }

  constexpr ByteSet& operator|=(const ByteSet& other) {
    for (std::size_t k = 0; k < 4; ++k) words_[k] |= other.words_[k];
    return *this;
  }
  constexpr ByteSet& operator&=(const ByteSet& other) {
    for (std::size_t k = 0; k < 4; ++k) words_[k] &= other.words_[k];
    return *this;
  }
  constexpr ByteSet operator~() const {
    return of_words(~words_[0], ~words_[1], ~words_[2], ~words_[3]);
  }
  friend constexpr ByteSet operator|(ByteSet a, const ByteSet& b) { return a |= b; }
  friend constexpr ByteSet operator&(ByteSet a, const ByteSet& b) { return a &= b; }
  friend constexpr bool operator==(const ByteSet&, const ByteSet&) = default;

 private:
  std::array<std::uint64_t, 4> words_{};
};

// Text of a plan: a copy of its own, or borrowed static text.
class PlanText {
 public:
  constexpr PlanText() = default;
  constexpr PlanText(Borrow, const char* data, std::size_t size) : data_(data), size_(size) {}
  // Implicit, as a std::string member's assignments were.
  PlanText(std::string_view text) { copy(text); }
  PlanText(const std::string& text) : PlanText(std::string_view(text)) {}
  PlanText(const char* text) : PlanText(std::string_view(text)) {}
  constexpr PlanText(const PlanText& other) : data_(other.data_), size_(other.size_) {
    if (other.owned_ != nullptr) copy(other);
  }
  constexpr PlanText(PlanText&& other) noexcept
      : owned_(std::exchange(other.owned_, nullptr)),
        data_(std::exchange(other.data_, "")),
        size_(std::exchange(other.size_, 0)) {}
  constexpr PlanText& operator=(PlanText other) noexcept {
    std::swap(owned_, other.owned_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  constexpr ~PlanText() { delete[] owned_; }

  constexpr operator std::string_view() const { return {data_, size_}; }
  constexpr std::string_view view() const { return {data_, size_}; }
  constexpr const char* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr char operator[](std::size_t at) const { return data_[at]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[size_ - 1]; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }
  std::size_t find(std::string_view text) const { return view().find(text); }
  friend bool operator==(const PlanText& a, const PlanText& b) { return a.view() == b.view(); }

 private:
  void copy(std::string_view text) {
    owned_ = new char[text.size() + 1];
    for (std::size_t k = 0; k < text.size(); ++k) owned_[k] = text[k];
    owned_[text.size()] = '\0';
    data_ = owned_;
    size_ = text.size();
  }

  char* owned_ = nullptr;
  const char* data_ = "";
  std::size_t size_ = 0;
};

// The elements of a plan: a std::vector of its own while it is built, or a borrowed
// static array. Changing a borrowed one first copies it.
template <class T>
class PlanVector {
 public:
  constexpr PlanVector() = default;
  constexpr PlanVector(Borrow, const T* data, std::size_t size) : data_(data), size_(size) {}
  // Implicit, as a std::vector member's assignments were.
  PlanVector(std::vector<T> elements) : owned_(new std::vector<T>(std::move(elements))) { sync(); }
  PlanVector(std::initializer_list<T> elements) : PlanVector(std::vector<T>(elements)) {}
  constexpr PlanVector(const PlanVector& other) : data_(other.data_), size_(other.size_) {
    if (other.owned_ != nullptr) {
      owned_ = new std::vector<T>(*other.owned_);
      sync();
    }
  }
  constexpr PlanVector(PlanVector&& other) noexcept
      : owned_(std::exchange(other.owned_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  constexpr PlanVector& operator=(PlanVector other) noexcept {
    std::swap(owned_, other.owned_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  constexpr ~PlanVector() { delete owned_; }

  constexpr const T* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const T& operator[](std::size_t at) const { return data_[at]; }
  constexpr const T& front() const { return data_[0]; }
  constexpr const T& back() const { return data_[size_ - 1]; }
  constexpr const T* begin() const { return data_; }
  constexpr const T* end() const { return data_ + size_; }
  friend bool operator==(const PlanVector& a, const PlanVector& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (!(a[k] == b[k])) return false;
    }
    return true;
  }

  // Building: each of these makes the elements the container's own.
  T& operator[](std::size_t at) { return own()[at]; }
  T& back() { return own().back(); }
  T* begin() { return own().data(); }
  T* end() { return own().data() + size_; }
  void push_back(T value) {
    own().push_back(std::move(value));
    sync();
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    T& added = own().emplace_back(std::forward<Args>(args)...);
    sync();
    return added;
  }
  void reserve(std::size_t count) {
    own().reserve(count);
    sync();
  }
  void assign(std::size_t count, const T& value) {
    own().assign(count, value);
    sync();
  }

 private:
  std::vector<T>& own() {
    if (owned_ == nullptr) {
      owned_ = new std::vector<T>(data_, data_ + size_);
      sync();
    }
    return *owned_;
  }
  void sync() {
    data_ = owned_->data();
    size_ = owned_->size();
  }

  std::vector<T>* owned_ = nullptr;
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

// An object that is never destroyed: the plan compiled into the program lives until the
// process ends, and there is nothing to give back at exit.
template <class T>
union Immortal {
  T value;
  constexpr ~Immortal() {}
};

}  // namespace babytalk
