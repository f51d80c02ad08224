// Looks files: a look kept as a small TOML file of control values and keyframes, read back into
// the same NAME=VALUE and NAME=T1:V1,T2:V2 texts the command line takes, each with the file and
// line it came from.
//
//   style = "chrome"                     # optional, as --style
//   [set]                                # control = value, by name (as --set) or "ParamId"
//   Frost = 20
//   "Light Color Mode" = "Custom"
//   "Light Color" = "#FF8040"
//   "3D Effect" = true
//   "Vanishing Point" = [480, 200]
//   [keyframes]                          # control = [[seconds, value], ...]
//   Speed = [[0, 1], [2, 3.5]]
#pragma once

#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "tools/controls.h"

namespace lustrovia::cli {

// One control's value or keyframes from a file, in the command line's text forms; `where` is
// "FILE line N" for messages.
struct LookEntry {
  std::string key, value;
  bool keyframes = false;
  std::string where;
};

struct LookFile {
  std::string style;  // "metal", "chrome" or empty
  std::vector<LookEntry> entries;
};

// Reads a looks file. Throws FileError when it cannot be read and UsageError (naming the file and
// line) for TOML it cannot parse, an entry it does not know or a value of the wrong shape.
LookFile ReadLookFile(const std::string& path);

// The look file text for the controls that differ from `defaults` (values by index, taken before
// anything was set) or are keyframed. A control is named when its name finds it whichever Style
// is chosen, or when the Style does not move and its name finds it under the chosen one; else by
// its ParamId.
std::string LookFileText(const std::vector<Control>& controls, const host::ParamStore& params,
                         const std::vector<host::ParamValue>& defaults);

// A double as the shortest text that reads back as the same double.
std::string ExactNumber(double value);

}  // namespace lustrovia::cli
