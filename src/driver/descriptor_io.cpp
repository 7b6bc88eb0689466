#include "driver/descriptor_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace babytalk {
namespace {

// Waits until a non-blocking fd is ready for `events`; returns 0 or the errno of poll.
int wait_until_ready(int fd, short events) {
  pollfd request{fd, events, 0};
  while (::poll(&request, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Goes on with write_all after a first write that wrote `written` bytes, or failed (-1,
// errno set). Out of line: as a rule the first write takes every byte (the program writes
// each line with one), and write_all is then a call and a compare.
[[gnu::noinline]] int write_rest(int fd, const char* data, std::size_t size, ssize_t written) {
  for (;;) {
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      if (size == 0) return 0;
    } else if (written == 0) {
      return ENOSPC;  // a device that takes nothing would loop forever
    } else if (errno != EINTR) {
      if (!would_block(errno)) return errno;
      if (const int error = wait_until_ready(fd, POLLOUT)) return error;
    }
    written = ::write(fd, data, size);
  }
}

}  // namespace

int write_all(int fd, const char* data, std::size_t size) {
  if (size == 0) return 0;
  const ssize_t written = ::write(fd, data, size);
  if (written == static_cast<ssize_t>(size)) [[likely]]
    return 0;
  return write_rest(fd, data, size, written);
}

ssize_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd, data, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (!would_block(errno)) return -errno;
    if (const int error = wait_until_ready(fd, POLLIN)) return -error;
  }
}

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type byte) {
  if (!write_buffered()) return traits_type::eof();
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  *pptr() = traits_type::to_char_type(byte);
  pbump(1);
  return byte;
}

// What fits joins the buffer; a longer piece goes out in place after what is buffered.
std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size) {
  if (size <= epptr() - pptr()) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }
  if (!write_buffered()) return 0;
  const int error = write_all(fd_, data, static_cast<std::size_t>(size));
  if (error == 0) return size;
  errno = error;
  return 0;
}

int DescriptorBuffer::sync() {
  return write_buffered() ? 0 : -1;
}

// The buffer is empty afterwards either way: a failed stream writes nothing more.
bool DescriptorBuffer::write_buffered() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  const int error = write_all(fd_, buffer_.data(), size);
  if (error == 0) return true;
  errno = error;
  return false;
}

void write_standard_streams_whole(int output, int error) {
  // Never destroyed: the streams are flushed once more as the process exits.
  std::cout.rdbuf(new DescriptorBuffer(output));
  std::cerr.rdbuf(new DescriptorBuffer(error));
}

}  // namespace babytalk
