// Fonts through fontconfig: a family name (with an optional style, "DejaVu Serif:bold") to its
// file, and a font that has a character the chosen one lacks.
#pragma once

#include <cstdint>
#include <string>

namespace lustrovia::cli {

struct FontChoice {
  std::string path;
  std::string family;  // the family fontconfig gave, which may differ from the one asked for
};

// A path to an existing file is used as it is; anything else is a fontconfig name, matched to
// the installed font closest to it. Throws FileError when fontconfig finds no font at all.
FontChoice FindFont(const std::string& nameOrPath);

// Whether the font fontconfig gave is of the family asked for (letter case aside).
bool SameFamily(const std::string& asked, const FontChoice& given);

// The file of an installed font that has the character, or empty.
std::string FallbackFontFile(uint32_t code);

}  // namespace lustrovia::cli
