// What a sequence shows while it renders: a progress bar with the rate and the time left on a
// terminal, one line per written frame otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "tools/cli.h"

namespace lustrovia::cli {

// A duration for people: "4.2 s", "12 s", "3 min 5 s", "1 h 2 min".
std::string Seconds(double s);

class SequenceProgress {
 public:
  SequenceProgress(Io& io, int64_t total);

  // One frame written; safe to call from several frame workers at once.
  void FrameDone(int64_t frame, const std::string& name, const std::string& summary);
  // A warning line (ending in a line break) on the error stream, on a line of its own.
  void Warn(const std::string& line);
  // Ends a bar cut short by a failure, so that the error starts a line of its own.
  void Abandon();
  // Seconds since the sequence started.
  double Elapsed() const;

 private:
  Io& io_;
  const int64_t total_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;  // guards done_ and the streams
  int64_t done_ = 0;
};

}  // namespace lustrovia::cli
