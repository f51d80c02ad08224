/*
 * Counts finished frames under one mutex and reports each as a log line on out or, on a terminal,
 * as a bar redrawn on err. The bar's rate and time left come from the average since construction.
 */
#include "tools/progress.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace lustrovia::cli {

std::string Seconds(double s) {
  // The negated test also turns NaN into 0.
  if (!(s >= 0.0)) s = 0.0;
  s = std::min(s, 1e9);  // keeps the conversions below in range
  std::ostringstream text;
  if (s >= 3600) {
    // Whole units are truncated: 3725 s gives 1 h and 62 % 60 = 2 min.
    text << static_cast<int64_t>(s / 3600) << " h " << static_cast<int64_t>(s / 60) % 60 << " min";
  } else if (s >= 60) {
    text << static_cast<int64_t>(s / 60) << " min " << static_cast<int64_t>(s) % 60 << " s";
  } else {
    text << std::fixed << std::setprecision(s < 10 ? 1 : 0) << s << " s";
  }
  return text.str();
}
SequenceProgress::SequenceProgress(Io& io, int64_t total) : io_(io), total_(total) {}

// Takes no lock, so FrameDone can call it while holding the non-recursive mutex_.
double SequenceProgress::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void SequenceProgress::FrameDone(int64_t frame, const std::string& name,
                                 const std::string& summary) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (!io_.terminal) {
    io_.out << "frame " << frame << " (" << done_ << "/" << total_ << "): wrote " << name << ", "
            << summary << "\n";
    return;
  }
  const double elapsed = Elapsed();
  const double rate = elapsed > 0.0 ? static_cast<double>(done_) / elapsed : 0.0;
  constexpr int kBar = 30;
  // Multiplying before the integer division keeps the fraction: 7 of 20 frames fill 210 / 20 = 10
  // cells. total_ must not be zero.
  const int filled = static_cast<int>(kBar * done_ / total_);
  // The carriage return overwrites the previous bar; the trailing spaces cover leftovers of a
  // longer one.
  io_.err << "\r[" << std::string(static_cast<size_t>(filled), '#')
          << std::string(static_cast<size_t>(kBar - filled), '.') << "] " << done_ << "/" << total_
          << " frames, " << std::fixed << std::setprecision(1) << rate << " fps, "
          << Seconds(rate > 0.0 ? static_cast<double>(total_ - done_) / rate : 0.0) << " left   "
          << std::flush;
  if (done_ == total_) io_.err << "\n";
}

void SequenceProgress::Warn(const std::string& line) {
  std::lock_guard lock(mutex_);
  // Once a bar is drawn the cursor rests at its end, hence the leading break.
  io_.err << (io_.terminal && done_ > 0 ? "\n" : "") << line;
}

void SequenceProgress::Abandon() {
  std::lock_guard lock(mutex_);
  if (io_.terminal) io_.err << "\n";
}

}  // namespace lustrovia::cli
