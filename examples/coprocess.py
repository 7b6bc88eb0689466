#!/usr/bin/env python3
"""Rewrites lines through one babytalk process that stays running.

Starting babytalk once and talking to it through two pipes spares each text the cost
of starting a process. `babytalk -p` writes and flushes each line's rewrite before it
reads the next line, so a client may send one line and then wait for one line back.

Long lines are the catch. Once 1 MiB of a line is pending without its newline,
babytalk starts writing that line's rewrite, so that its memory stays bounded. A
client that writes the whole of such a line before it reads anything fills the pipe
of answers; babytalk then waits for the client to read, the client waits for babytalk
to take the rest of the line, and neither moves again. So `Babytalk.rewrite` writes
and reads at the same time, with a selector, whatever the line's length.

As a program it reads lines on standard input, sends each through the one babytalk
process, and prints each answer:

    python3 examples/coprocess.py [--program PATH] [BABYTALK_FLAG...] < lines

The flags (--nfw, --nre) are passed on to babytalk; --program names the babytalk to
run (default: the one on PATH). Standard library only.
"""

import os
import selectors
import subprocess
import sys

READ_SIZE = 64 * 1024


class Babytalk:
    """One `babytalk -p` process; rewrite() sends it a line and returns the answer."""

    def __init__(self, *flags, program="babytalk"):
        self._process = subprocess.Popen(
            [program, "-p", *flags], stdin=subprocess.PIPE, stdout=subprocess.PIPE
        )
        self._to_babytalk = self._process.stdin.fileno()
        self._from_babytalk = self._process.stdout.fileno()
        os.set_blocking(self._to_babytalk, False)
        os.set_blocking(self._from_babytalk, False)
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._from_babytalk, selectors.EVENT_READ)
        self._answer = bytearray()

    def rewrite(self, line):
        """The rewrite of one line (bytes, without a newline), without its newline."""
        if b"\n" in line:
            raise ValueError("a line sent to babytalk must not hold a newline")
        unsent = memoryview(line + b"\n")
        self._selector.register(self._to_babytalk, selectors.EVENT_WRITE)
        searched = 0
        while (end := self._answer.find(b"\n", searched)) < 0:
            searched = len(self._answer)
            for key, _ in self._selector.select():
                if key.fd == self._to_babytalk:
                    unsent = unsent[self._write_some(unsent) :]
                    if not unsent:
                        self._selector.unregister(self._to_babytalk)
                else:
                    self._read_some()
        answer = bytes(self._answer[:end])
        del self._answer[: end + 1]
        return answer

    def close(self):
        """Ends babytalk's input and waits for it; returns its exit status."""
        self._selector.close()
        self._process.stdin.close()
        self._process.stdout.close()
        return self._process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def _write_some(self, data):
        try:
            return os.write(self._to_babytalk, data)
        except BlockingIOError:
            return 0

    def _read_some(self):
        try:
            block = os.read(self._from_babytalk, READ_SIZE)
        except BlockingIOError:
            return
        if not block:
            raise EOFError(f"babytalk ended (status {self._process.wait()})")
        self._answer += block


def main(argv):
    program = "babytalk"
    if argv[:1] == ["--program"] and len(argv) >= 2:
        program, argv = argv[1], argv[2:]
    babytalk = Babytalk(*argv, program=program)
    for line in sys.stdin.buffer:
        answer = babytalk.rewrite(line.removesuffix(b"\n"))
        sys.stdout.buffer.write(answer + b"\n")
    return babytalk.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
