/*
 * Runs this same executable again for each measurement and collects the doubles it sends back over
 * a pipe. RunFresh marks the child with argv[1] and passes the pipe's descriptor number in an
 * environment variable; ChildMode looks for the marker and Report writes to that descriptor. The
 * parent reads until the pipe closes and only then reaps the child, whose exit status decides
 * whether the figures count. RunInterleaved repeats this one child at a time, and Summarize,
 * Figure and PeakRss reduce the stored results to printable numbers.
 */
#include "bench/common/fresh_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kxd_bench {
namespace {

constexpr const char* kChildMarker = "--kxd-fresh-child";
constexpr const char* kChannelVariable = "KXD_BENCH_FD";

int ChildChannel() {
  const char* fd = std::getenv(kChannelVariable);
  return fd == nullptr ? -1 : std::atoi(fd);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A child started with no arguments would get the same empty vector as the parent, so callers that
// test empty() must pass RunFresh at least one.
std::vector<std::string> ChildMode(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kChildMarker) != 0) return {};
  if (ChildChannel() < 0) Fail("child started without a channel");
  return std::vector<std::string>(argv + 2, argv + argc);
}

void Report(double value) {
  const int fd = ChildChannel();
  // A double is far smaller than PIPE_BUF, so each write to the pipe arrives whole and the parent
  // can read in units of one double.
  if (fd < 0 || write(fd, &value, sizeof value) != sizeof value) Fail("cannot report a figure");
}

ProcessResult RunFresh(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe failed");
  std::vector<std::string> argv_text = {"/proc/self/exe", kChildMarker};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings' own buffers, so argv_text must not grow or change from
  // here until execv.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string channel = std::to_string(fds[1]);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    // The write end must survive exec; the read end closes with it.
    const int kept = dup(fds[1]);
    // _exit skips the exit handlers copied from the parent, and 127 makes the parent's status
    // check fail.
    if (kept < 0) _exit(127);
    const std::string kept_text = std::to_string(kept);
    setenv(kChannelVariable, kept_text.c_str(), 1);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  // Without this close the parent would itself hold a write end, and the read loop would never see
  // end of file.
  close(fds[1]);
  ProcessResult result;
  double value;
  ssize_t got;
  while ((got = read(fds[0], &value, sizeof value)) == sizeof value) result.values.push_back(value);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  // Waiting comes after draining the pipe, since a child blocked on a full pipe could not exit.
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
  std::string joined;
  for (const auto& a : args) joined += " " + a;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("child failed:" + joined);
  if (result.values.empty()) Fail("child reported nothing:" + joined);
  // Linux gives ru_maxrss in kilobytes: 2048 becomes 2.0.
  result.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  result.user_s = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6;
  result.system_s = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
  result.minor_faults = usage.ru_minflt;
  return result;
}

std::vector<Rounds> RunInterleaved(const std::vector<Contender>& contenders, int rounds) {
  std::vector<Rounds> out(contenders.size());
  for (std::size_t i = 0; i < contenders.size(); ++i) out[i].name = contenders[i].name;
  // A new order every round (the same for every run of the program): what one process
  // leaves behind (pages the kernel is still freeing, a busy cache) falls on a different
  // neighbour each round instead of always on the same one.
  std::vector<std::size_t> order(contenders.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 shuffle(20261227);
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    // Results are stored by contender index, so the output keeps the input order whatever the
    // shuffle did.
    for (const std::size_t i : order) out[i].runs.push_back(RunFresh(contenders[i].args));
  }
  return out;
}

// Sorts its own copy. For {4, 1, 3, 2} the min is 1 and the median (2 + 3) / 2 = 2.5; no values
// give zeros.
Summary Summarize(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median};
}

// A run that reported too few figures contributes 0, which keeps one entry per run.
std::vector<double> Figure(const Rounds& r, std::size_t index) {
  std::vector<double> v;
  for (const auto& run : r.runs) v.push_back(index < run.values.size() ? run.values[index] : 0);
  return v;
}

std::vector<double> PeakRss(const Rounds& r) {
  std::vector<double> v;
  for (const auto& run : r.runs) v.push_back(run.peak_rss_mb);
  return v;
}

}  // namespace kxd_bench
