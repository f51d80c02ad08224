/*
 * Finds font files through fontconfig's current configuration. FindFont takes an existing file
 * directly and otherwise matches a name, while FallbackFontFile builds a pattern from one
 * character; both go through Match and read the answer with StringOf. A smart pointer owns each
 * pattern.
 */
#include "tools/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>

#include "tools/atomic_file.h"

namespace lustrovia::cli {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

std::string StringOf(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  // The text belongs to the pattern, so it is copied before the pattern is destroyed.
  return reinterpret_cast<const char*>(value);
}

// The best installed match for a pattern, after the configuration's and the default
// substitutions; nothing when there is none.
Pattern Match(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  return Pattern(FcFontMatch(nullptr, pattern, &result));
}


}  // namespace

FontChoice FindFont(const std::string& nameOrPath) {
  struct stat info {};
  if (stat(nameOrPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return {nameOrPath, ""};
  // A slash marks a path. Matching it as a name could quietly give some unrelated font.
  if (nameOrPath.find('/') != std::string::npos) {
    throw FileError("cannot open font '" + nameOrPath + "': no such file");
  }
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(nameOrPath.c_str())));
  Pattern match = pattern ? Match(pattern.get()) : Pattern();
  const std::string path = match ? StringOf(match.get(), FC_FILE) : std::string();
  if (path.empty()) throw FileError("no installed font matches '" + nameOrPath + "'");
  return {path, StringOf(match.get(), FC_FAMILY)};
}

bool SameFamily(const std::string& asked, const FontChoice& given) {
  if (given.family.empty()) return true;  // a file, taken as it is
  // "DejaVu Serif:bold" is compared as "DejaVu Serif"; without a colon the whole text is.
  const std::string family = asked.substr(0, asked.find(':'));
  return strcasecmp(family.c_str(), given.family.c_str()) == 0;
}

std::string FallbackFontFile(uint32_t code) {
  Pattern pattern(FcPatternCreate());
  FcCharSet* characters = FcCharSetCreate();
  FcCharSetAddChar(characters, code);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, characters);
  // The pattern holds its own reference to the set, so this one is released.
  FcCharSetDestroy(characters);
  Pattern match = Match(pattern.get());
  if (!match) return {};
  FcCharSet* has = nullptr;
  // fontconfig returns the nearest font even when it lacks the character, so the match's own
  // coverage decides.
  if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) != FcResultMatch ||
      !FcCharSetHasChar(has, code)) {
    return {};
  }
  return StringOf(match.get(), FC_FILE);
}

}  // namespace lustrovia::cli
