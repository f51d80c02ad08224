// Frame numbering for sequences: an output name with one printf-style frame number, and the run
// of frames that --duration or --frames asks for.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace lustrovia::cli {

// The most frames one sequence may render.
inline constexpr int64_t kMaxFrames = 100000;

// A file name pattern with one frame number: printf-style ("%d", "%04d"; "%%" is a percent
// sign) or a run of hashes ("####": zero-padded to four digits).
struct FramePattern {
  std::string before, after;
  int width = 0;
  bool zeroPad = false;

  // Throws UsageError, naming the text as `what` gives it, unless it holds exactly one frame
  // number.
  static FramePattern Parse(const std::string& text, const std::string& what = "-o");
  // True when the text holds a frame number (or something that starts one).
  static bool Holds(const std::string& text);
  // The name of frame number frame.
  std::string Name(int64_t frame) const;
};

// The first and last frame of --duration seconds at fps (a negative duration: not given) or of
// --frames "FIRST-LAST" (empty: not given); exactly one of the two. Throws UsageError.
std::pair<int64_t, int64_t> FrameRange(double duration, double fps, const std::string& frames);

}  // namespace lustrovia::cli
