// Measurements as a host meets them: every figure comes from a process of its own, started
// afresh from this program's image (fork and exec of /proc/self/exe), so that it begins with
// the default allocator in its first state and no page touched by an earlier measurement.
// The parent only starts children, interleaves contenders round by round and summarises.
//
// A benchmark program calls `ChildMode(argc, argv)` first: in a child it answers the
// arguments after the child marker, which the program dispatches on; the child then reports
// its figures with `Report` and returns from main. The parent reads them, with the child's
// peak resident memory, CPU times and page faults from wait4.
#pragma once

#include <string>
#include <vector>

namespace kxd_bench {

// Seconds on a steady clock.
double Now();

// In a child started by RunFresh: the child's own arguments (empty in the parent).
// The first one names what to measure.
std::vector<std::string> ChildMode(int argc, char** argv);

// In a child: hands one figure (seconds, bytes, a count...) to the parent, in order.
void Report(double value);

struct ProcessResult {
  std::vector<double> values;  // what the child reported, in order
  double peak_rss_mb = 0;      // the child's high-water mark of resident memory
  double user_s = 0;
  double system_s = 0;
  long minor_faults = 0;
};

// Runs this program again with `args` after the child marker and waits for it. Exits the
// benchmark with a message when the child fails or reports nothing.
ProcessResult RunFresh(const std::vector<std::string>& args);

struct Contender {
  std::string name;
  std::vector<std::string> args;  // handed to the child
};

struct Rounds {
  std::string name;
  std::vector<ProcessResult> runs;  // one per round, in round order
};

// Runs every contender once per round, `rounds` times, each in a fresh process; the
// contenders run in a new shuffled order each round, so that none always runs first or
// always after the same neighbour.
std::vector<Rounds> RunInterleaved(const std::vector<Contender>& contenders, int rounds);

struct Summary {
  double min = 0;
  double median = 0;
};
Summary Summarize(std::vector<double> values);

// Figure `index` of every run, and the peak RSS of every run.
std::vector<double> Figure(const Rounds& r, std::size_t index);
std::vector<double> PeakRss(const Rounds& r);

}  // namespace kxd_bench
