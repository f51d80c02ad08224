// Control names as a person types them: any letter case, the unit in parentheses left off, a
// prefix only one name starts with; and the closest names when none matches.
#include <algorithm>
#include <cctype>

#include "tools/controls.h"

namespace lustrovia::cli {
namespace {

bool IsWholeNumber(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// A name in lower case, whole and without its trailing unit: "depth (%)" and "depth".
struct NameForms {
  std::string whole, stem;
};

NameForms FormsOf(const std::string& name) {
  NameForms f;
  f.whole = Lower(name);
  f.stem = f.whole;
  const size_t open = f.stem.rfind(" (");
  if (!f.stem.empty() && f.stem.back() == ')' && open != std::string::npos && open > 0) {
    f.stem = Trim(f.stem.substr(0, open));
  }
  return f;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

enum class Match { kExact, kCaseAndUnit, kPrefix };

bool Matches(const Control& c, const std::string& key, const std::string& lowerKey, Match how) {
  switch (how) {
    case Match::kExact:
      return c.name == key;
    case Match::kCaseAndUnit: {
      const NameForms f = FormsOf(c.name);
      return f.whole == lowerKey || f.stem == lowerKey;
    }
    case Match::kPrefix: {
      const NameForms f = FormsOf(c.name);
      return StartsWith(f.whole, lowerKey) || StartsWith(f.stem, lowerKey);
    }
  }
  return false;
}

// The distinct names (in listing order) of the controls given.
std::vector<std::string> DistinctNames(const std::vector<const Control*>& controls) {
  std::vector<std::string> names;
  for (const Control* c : controls) {
    if (std::find(names.begin(), names.end(), c->name) == names.end()) names.push_back(c->name);
  }
  return names;
}

std::string NameList(const std::vector<std::string>& names, const char* lastJoin) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? lastJoin : ", ") + Quoted(names[i]);
  }
  return text;
}

// Up to three visible names close to the key: those holding it (or held in it) first, then those
// within a small edit distance of its whole name or stem, nearest first.
std::vector<std::string> ClosestNames(const std::vector<Control>& controls,
                                      const std::string& key) {
  const std::string lowerKey = Lower(key);
  const size_t limit = std::max<size_t>(2, key.size() / 3);
  std::vector<std::pair<size_t, std::string>> ranked;  // (rank, name): 0 for a substring
  for (const Control& c : controls) {
    if (!c.visible || !c.Settable()) continue;
    const NameForms f = FormsOf(c.name);
    size_t rank = 0;
    if (f.whole.find(lowerKey) == std::string::npos &&
        (f.stem.empty() || lowerKey.find(f.stem) == std::string::npos)) {
      rank = 1 + std::min(EditDistance(lowerKey, f.whole), EditDistance(lowerKey, f.stem));
      if (rank > limit + 1) continue;
    }
    const bool seen = std::any_of(ranked.begin(), ranked.end(),
                                  [&](const auto& r) { return r.second == c.name; });
    if (!seen) ranked.emplace_back(rank, c.name);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (size_t i = 0; i < ranked.size() && i < 3; ++i) names.push_back(ranked[i].second);
  return names;
}

const Control& ById(const std::vector<Control>& controls, const std::string& key) {
  const long id = key.size() > 9 ? -1 : std::stol(key);
  for (const Control& c : controls) {
    if (c.id != id) continue;
    if (!c.Settable()) {
      throw UsageError("control " + Label(c) + " (ParamId " + key + ") holds no value to set");
    }
    return c;
  }
  throw UsageError("no control has ParamId " + key);
}

}  // namespace

const Control& ResolveControl(const std::vector<Control>& controls, const std::string& rawKey,
                              const std::string& activeStyleGroup) {
  const std::string key = Trim(rawKey);
  if (key.empty()) throw UsageError("a control name is empty");
  if (IsWholeNumber(key)) return ById(controls, key);
  const std::string lowerKey = Lower(key);
  for (const Match how : {Match::kExact, Match::kCaseAndUnit, Match::kPrefix}) {
    std::vector<const Control*> matches;
    for (const Control& c : controls) {
      if (c.visible && c.Settable() && Matches(c, key, lowerKey, how)) matches.push_back(&c);
    }
    if (matches.empty()) {
      // A group of that name holds no value; a control of the same name would have matched.
      for (const Control& c : controls) {
        if (c.visible && c.IsGroup() && Matches(c, key, lowerKey, how)) {
          throw UsageError("control " + Quoted(c.name) + " is a group and holds no value to set");
        }
      }
      continue;
    }
    const std::vector<std::string> names = DistinctNames(matches);
    if (names.size() > 1) {
      throw UsageError("control name " + Quoted(key) + " fits " + NameList(names, " and ") +
                       "; type more of the name");
    }
    for (const Control* c : matches) {
      if (c->topGroup == activeStyleGroup) return *c;
    }
    return *matches.front();
  }
  const std::vector<std::string> closest = ClosestNames(controls, key);
  std::string message = "unknown control " + Quoted(key);
  if (!closest.empty()) {
    message += " (did you mean " + NameList(closest, " or ") + "?)";
  } else {
    message += " (see 'lustrovia params')";
  }
  throw UsageError(message);
}

}  // namespace lustrovia::cli
