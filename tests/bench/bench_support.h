// What the benchmarks share: clocks, a pass over files on several threads
// as the audit's workers make it, the resident memory of the process, and
// this program run again for a figure that needs a process of its own.
#pragma once

#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace oskaran::bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double ClockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time of the calling thread, and of the whole process.
inline double ThreadSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }
inline double ProcessSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// Wall and processor time of one pass, the best of several kept.
struct Cost {
  double wall = 1e9;
  double cpu = 1e9;          // the process
  double runThread = 1e9;    // the thread that made the pass

  void Keep(const Cost& c) {
    wall = std::min(wall, c.wall);
    cpu = std::min(cpu, c.cpu);
    runThread = std::min(runThread, c.runThread);
  }
};

template <class Pass>
Cost Time(Pass pass) {
  const auto start = Clock::now();
  const double cpu = ProcessSeconds();
  const double thread = ThreadSeconds();
  pass();
  return {SecondsSince(start), ProcessSeconds() - cpu, ThreadSeconds() - thread};
}

// Calls each(i) for every i below count on `threads` threads, each taking
// the next index not yet taken, as the audit's workers take the next file;
// on the calling thread when threads is 0 or 1.
template <class Each>
void OnThreads(unsigned threads, std::size_t count, Each each) {
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) each(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) each(i);
    });
  for (std::thread& thread : pool) thread.join();
}

// The processors this process may run on, and the machine's load.
inline std::string MachineLine() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
  double load[3] = {-1, -1, -1};
  getloadavg(load, 3);
  char line[160];
  std::snprintf(line, sizeof line, "machine: %u cores (%d usable by this process), load average %.2f %.2f %.2f",
                std::thread::hardware_concurrency(), usable, load[0], load[1], load[2]);
  return line;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
inline long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// Gives the heap's free memory back to the system, so that what an audit
// adds is not hidden in pages an earlier one freed; then sets the peak
// resident size to the present one (Linux, since 4.0).
inline bool ResetPeakResident() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Runs this program again with these arguments (the first is its name)
// and keeps what it printed; false when it failed.
inline bool RunAlone(const std::vector<std::string>& arguments, std::string& printed) {
  int out[2];
  if (pipe(out) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv("/proc/self/exe", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(out[1]);
  printed.clear();
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace oskaran::bench
