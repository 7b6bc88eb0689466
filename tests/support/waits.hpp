#pragma once

// Making the code under test wait, and knowing without timing that it has gone to sleep
// in the kernel: in poll(2), or in a read or write of a pipe. A test that must act only
// once the code waits (fill a pipe after the first read found it empty, interrupt a
// blocked write) asks here, as /proc/<pid>/task/<tid>/wchan tells it.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace babytalk::test {

enum class Waiting {
  there,      // asleep in a kernel function whose name holds the text asked for
  ended,      // `ended` held first
  not_shown,  // this kernel does not say where a task sleeps
  gave_up,    // neither within a minute: a hang guard, not a measure of speed
};

// The enumerator's name, for test messages.
std::ostream& operator<<(std::ostream& out, Waiting waiting);

// The /proc directory of a thread of this process, or of a process (its main thread).
std::string task_of_this_process(pid_t thread);
std::string task_of_process(pid_t process);

// Waits until the task sleeps in a kernel function whose name contains `where` ("poll",
// "pipe"), or until `ended()` holds.
Waiting wait_until_sleeping_in(const std::string& task, std::string_view where,
                               const std::function<bool()>& ended);

// Fills the pipe whose write end this is until it holds not one byte more, so that the
// next write waits (or fails with EAGAIN) until a reader drains it. Returns the bytes it
// now holds, all 'f'. The end's blocking mode is left as it was.
std::size_t fill_pipe(int write_end);

}  // namespace babytalk::test
