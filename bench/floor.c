/* The cheapest possible line filter: copies standard input to standard output
 * unchanged, reading in large blocks and writing every line with exactly one
 * write(2) that includes its '\n'.  Any filter that must have written and
 * flushed each result line before it reads the next one does at least this
 * much work, so its throughput is the ceiling for babytalk -p.
 *
 * A last line without a '\n' is written with one, as babytalk does.
 * Exit status: 0, or 1 after a read or write error (reported on stderr). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block_size = 64 * 1024 };

static void fail(const char* what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

/* One write(2) per line; the loop only matters for pipes or signals, where
 * the kernel may accept part of a request. */
static void write_line(const char* line, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDOUT_FILENO, line, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write error");
    }
    line += written;
    length -= (size_t)written;
  }
}

/* Makes room for at least one more block after the bytes kept at the front,
 * growing the buffer when a line is longer than what it holds. */
static char* reserve_block(char* buffer, size_t* capacity, size_t kept) {
  if (*capacity - kept >= block_size) return buffer;
  size_t wanted = *capacity * 2;
  while (wanted - kept < block_size) wanted *= 2;
  char* grown = realloc(buffer, wanted);
  if (grown == NULL) fail("out of memory");
  *capacity = wanted;
  return grown;
}

/* Writes every complete line in buffer[0, filled); returns the length of the
 * unfinished tail, which has been moved to the front of the buffer. */
static size_t write_complete_lines(char* buffer, size_t filled) {
  size_t start = 0;
  for (;;) {
    char* newline = memchr(buffer + start, '\n', filled - start);
    if (newline == NULL) break;
    size_t end = (size_t)(newline - buffer) + 1;
    write_line(buffer + start, end - start);
    start = end;
  }
  memmove(buffer, buffer + start, filled - start);
  return filled - start;
}

int main(void) {
  size_t capacity = 2 * block_size;
  size_t kept = 0;
  char* buffer = malloc(capacity);
  if (buffer == NULL) fail("out of memory");
  for (;;) {
    buffer = reserve_block(buffer, &capacity, kept);
    ssize_t got = read(STDIN_FILENO, buffer + kept, capacity - kept);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read error");
    }
    if (got == 0) break;
    kept = write_complete_lines(buffer, kept + (size_t)got);
  }
  if (kept > 0) {
    buffer[kept] = '\n'; /* room is there: reserve_block left a block free */
    write_line(buffer, kept + 1);
  }
  free(buffer);
  return 0;
}
