/*
 * Splits an output name around its one frame number, builds names from the parts, and turns a
 * duration or a frame text into an inclusive run of frames. Parse collects literal text in before
 * until it meets the number and in after from then on; Name joins the parts again. FrameRange
 * works without a pattern.
 */
#include "tools/frame_pattern.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "tools/controls.h"

namespace lustrovia::cli {

FramePattern FramePattern::Parse(const std::string& text, const std::string& what) {
  FramePattern p;
  bool found = false;
  std::string* part = &p.before;
  auto twice = [&] {
    return UsageError(what + " '" + text +
                      "': the name needs exactly one frame number such as %04d");
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#') {
      // A run of hashes: a frame number zero-padded to as many digits.
      if (found) throw twice();
      while (i < text.size() && text[i] == '#') ++p.width, ++i;
      p.zeroPad = true;
      found = true;
      part = &p.after;
      // The inner loop stops one past the run, and the outer ++i would skip that character.
      // "f_####.png" gives width 4 between "f_" and ".png".
      --i;
      continue;
    }
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < text.size() && text[j] == '0') p.zeroPad = true, ++j;
    size_t digits = 0;
    // At most two digits are taken, so the width stays below 100; a third fails the 'd' test.
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && digits < 2) {
      p.width = p.width * 10 + (text[j] - '0');
      ++j, ++digits;
    }
    if (j >= text.size() || text[j] != 'd' || found) throw twice();
    found = true;
    part = &p.after;
    i = j;
  }
  if (!found) {
    throw UsageError(what + " '" + text + "': the name needs a frame number such as %04d");
  }
  return p;
}

// Looks for a start only, without checking it: "100%" counts, "100%%" does not.
bool FramePattern::Holds(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#') return true;
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

std::string FramePattern::Name(int64_t frame) const {
  std::string number = std::to_string(frame);
  // Width is a minimum: at width 4, 7 becomes "0007" and 12345 stays whole.
  if (static_cast<int>(number.size()) < width) {
    number.insert(0, static_cast<size_t>(width) - number.size(), zeroPad ? '0' : ' ');
  }
  return before + number + after;
}

std::pair<int64_t, int64_t> FrameRange(double duration, double fps, const std::string& frames) {
  const bool byDuration = duration >= 0.0;
  // Equal means both were given or neither was. A duration of 0 counts as given.
  if (byDuration == !frames.empty()) {
    throw UsageError("give either --duration or --frames");
  }
  if (byDuration) {
    // The small subtraction absorbs rounding: 0.07 s at 100 fps computes as slightly over 7, which
    // would round up to 8 frames.
    const double count = std::ceil(duration * fps - 1e-9);
    // Written as a negation so that NaN is refused too.
    if (!(count >= 1.0))
      throw UsageError("--duration " + ShortNumber(duration) + " holds no frame");
    if (count > kMaxFrames) {
      throw UsageError("--duration: more than " + std::to_string(kMaxFrames) + " frames");
    }
    return {0, static_cast<int64_t>(count) - 1};
  }
  const size_t dash = frames.find('-');
  auto whole = [](const std::string& s) {
    // Nine digits at most, so stoll cannot overflow.
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  const std::string a = frames.substr(0, dash);
  // A single number is a run of one frame.
  const std::string b = dash == std::string::npos ? a : frames.substr(dash + 1);
  if (!whole(a) || !whole(b)) {
    throw UsageError("--frames '" + frames + "': expected FIRST-LAST, e.g. 0-47");
  }
  const int64_t first = std::stoll(a), last = std::stoll(b);
  if (last < first)
    throw UsageError("--frames '" + frames + "': the last frame is before the first");
  if (last - first + 1 > kMaxFrames) {
    throw UsageError("--frames: more than " + std::to_string(kMaxFrames) + " frames");
  }
  return {first, last};
}

}  // namespace lustrovia::cli
