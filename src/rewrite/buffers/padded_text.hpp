#pragma once

// Internal to the engine: the padding contract as types. A pass may load whole blocks
// up to `padding` bytes past the end of the text it scans; a PaddedText is a text known to
// have those bytes after it, and a PaddedBuffer holds bytes read from outside with room
// for them, so that the passes can scan the bytes where they were read.
// Tested by: tests/rewrite/rewrite_test.cpp, line_rewriter_test.cpp; fuzz/fuzz_rewrite.cpp.

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "rewrite/buffers/padding.hpp"

namespace babytalk {

// A text followed by at least `padding` readable bytes of any content. Each way of making
// one states where those bytes come from and, in builds with assertions, checks them.
class PaddedText {
 public:
  // The first `size` bytes of `bytes`: the rest of `bytes`, at least `padding` of them,
  // is the padding.
  static PaddedText prefix_of(std::string_view bytes, std::size_t size) {
    assert(bytes.size() >= size + padding);
    return {bytes.data(), size};
  }
  // `text`, which lies at the start of `buffer`, a scratch buffer grown for it with the
  // padding (see writable()).
  static PaddedText in_buffer([[maybe_unused]] const std::string& buffer, std::string_view text) {
    assert(text.data() == buffer.data() && buffer.size() >= text.size() + padding);
    return {text.data(), text.size()};
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char back() const { return data_[size_ - 1]; }
  std::string_view view() const { return {data_, size_}; }
  // Every pass that takes a string_view scans it as if it were padded.
  operator std::string_view() const { return view(); }

  // The first `size` bytes: the rest of this text and its padding come after them.
  PaddedText first(std::size_t size) const {
    assert(size <= size_);
    return {data_, size};
  }

 private:
  PaddedText(const char* data, std::size_t size) : data_(data), size_(size) {}

  const char* data_;
  std::size_t size_;
};

// Bytes read from outside, with `padding` bytes after the last place they can be read
// into. Its bytes start zeroed; a larger one is a new buffer, into which the caller moves
// what it keeps.
class PaddedBuffer {
 public:
  PaddedBuffer() = default;
  // Room for `size` bytes and the padding after them. Zeroed by calloc, which for a
  // buffer of this size takes fresh pages that are zero already, and writes nothing.
  explicit PaddedBuffer(std::size_t size)
      : bytes_(static_cast<char*>(std::calloc(size + padding, 1))), size_(size) {
    if (!bytes_) throw std::bad_alloc();
  }
  // How many bytes can be read into it.
  std::size_t size() const { return size_; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }

  // Bytes [from, to) with what follows them as their padding.
  PaddedText text(std::size_t from, std::size_t to) const {
    assert(from <= to && to <= size());
    return PaddedText::prefix_of({bytes_.get() + from, size_ + padding - from}, to - from);
  }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char[], Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace babytalk
