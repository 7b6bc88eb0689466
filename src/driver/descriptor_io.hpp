// Whole writes and waiting reads of a file descriptor, for the text and for the command
// line's help and messages alike.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <streambuf>

namespace babytalk {

// Writes all of data, however many calls it takes: a call cut short by a signal is made
// again, and a non-blocking descriptor that is full is waited for. Returns 0, or the errno
// of the failure.
int write_all(int fd, const char* data, std::size_t size);

// Reads what is available, up to size bytes, waiting for a non-blocking descriptor that
// has nothing yet and going on after a signal: the count, 0 at end of input, or -errno.
ssize_t read_some(int fd, char* data, std::size_t size);

// A stream buffer that writes to a descriptor with write_all each time it is flushed or
// full. A failed write leaves errno set to its reason and fails the stream.
class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool write_buffered();

  int fd_;
  std::array<char, 4096> buffer_{};
};

// Gives std::cout and std::cerr buffers that write to `output` and `error` as the text is
// written, for the rest of the process: help and messages then wait for a full
// non-blocking descriptor instead of failing. Call it once, before anything is written to
// either stream.
void write_standard_streams_whole(int output = 1, int error = 2);

}  // namespace babytalk
