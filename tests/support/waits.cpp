#include "waits.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace babytalk::test {
namespace {

constexpr auto kGuard = std::chrono::minutes(1);
constexpr auto kPause = std::chrono::milliseconds(1);

std::string first_line_of(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The state letter of /proc/.../stat: after the command name in parentheses.
char state_of(const std::string& task) {
  const std::string stat = first_line_of(task + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The kernel function a sleeping task waits in; "0" or nothing while it runs, or always
// where the kernel does not say.
std::string wait_channel(const std::string& task) {
  return first_line_of(task + "/wchan");
}

// A thread asleep in poll(2) on a pipe that nothing writes to: if its wait channel reads
// as nothing throughout while its state says it sleeps, the kernel does not show them.
bool kernel_shows_wait_channels() {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  std::atomic<pid_t> sleeper{0};
  std::thread thread([&] {
    sleeper = ::gettid();
    pollfd readable{ends[0], POLLIN, 0};
    ::poll(&readable, 1, -1);
  });
  bool shown = false;
  int quiet_sleeps = 0;
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (!shown && quiet_sleeps < 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPause);
    if (sleeper.load() == 0) continue;
    const std::string task = task_of_this_process(sleeper.load());
    const std::string channel = wait_channel(task);
    shown = !channel.empty() && channel != "0";
    if (!shown && state_of(task) == 'S') ++quiet_sleeps;
  }
  ::close(ends[1]);  // the end of input wakes the sleeper
  thread.join();
  ::close(ends[0]);
  return shown;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, Waiting waiting) {
  constexpr const char* names[] = {"there", "ended", "not_shown", "gave_up"};
  return out << names[static_cast<int>(waiting)];
}

std::string task_of_this_process(pid_t thread) {
  return "/proc/self/task/" + std::to_string(thread);
}

std::string task_of_process(pid_t process) {
  return "/proc/" + std::to_string(process);
}

Waiting wait_until_sleeping_in(const std::string& task, std::string_view where,
                               const std::function<bool()>& ended) {
  static const bool shown = kernel_shows_wait_channels();
  if (!shown) return Waiting::not_shown;
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ended()) return Waiting::ended;
    if (wait_channel(task).find(where) != std::string::npos) return Waiting::there;
    std::this_thread::sleep_for(kPause);
  }
  return Waiting::gave_up;
}

std::size_t fill_pipe(int write_end) {
  const int flags = ::fcntl(write_end, F_GETFL);
  ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
  std::size_t held = 0;
  // Whole blocks while they fit, then single bytes into the last block's room.
  for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
    const std::string block(size, 'f');
    for (ssize_t n; (n = ::write(write_end, block.data(), size)) > 0;) {
      held += static_cast<std::size_t>(n);
    }
  }
  ::fcntl(write_end, F_SETFL, flags);
  return held;
}

}  // namespace babytalk::test
