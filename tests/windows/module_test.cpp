// The Windows module as the compositing host meets it: loaded with LoadLibrary, its two entry
// points found by name, nothing else exported, only system DLLs imported, and the registration
// resource read back with FindResourceEx equal to the bytes the entry code builds and laid out
// as the host parses it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/registration.h"
#include "host/minimal_host.h"
#include "tests/windows/pe_module.h"

namespace lustrovia::windows_check {
namespace {

HMODULE LoadEffectModule() { return LoadLibraryA(NativePath(LUSTROVIA_MODULE_PATH).c_str()); }

// One property of the registration resource as the host reads it.
struct Property {
  uint32_t vendor = 0, key = 0;
  int32_t id = 0, length = 0;
  std::vector<uint8_t> value;  // `length` bytes
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The host's property-list layout: int16 version, int32 reserved, int32 count, then per
// property the vendor, key, id, length (int32 each, little-endian) and the value padded to a
// multiple of 4. Fails the test and returns what it could read when the bytes do not follow it.
std::vector<Property> ParsePropertyList(const std::vector<uint8_t>& b) {
  std::vector<Property> properties;
  if (b.size() < 10) {
    ADD_FAILURE() << "resource of " << b.size() << " bytes has no property-list header";
    return properties;
  }
  EXPECT_EQ(b[0] | (b[1] << 8), 1) << "version";
  EXPECT_EQ(Le32(b, 2), 0u) << "reserved";
  const uint32_t count = Le32(b, 6);
  size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 16 > b.size()) {
      ADD_FAILURE() << "property " << i << " starts at " << at << ", beyond the resource";
      return properties;
    }
    Property p;
    p.vendor = Le32(b, at);
    p.key = Le32(b, at + 4);
    p.id = static_cast<int32_t>(Le32(b, at + 8));
    p.length = static_cast<int32_t>(Le32(b, at + 12));
    const size_t padded = (static_cast<size_t>(p.length) + 3) / 4 * 4;
    if (p.length < 0 || at + 16 + padded > b.size()) {
      ADD_FAILURE() << "property " << i << " of length " << p.length << " runs past the resource";
      return properties;
    }
    p.value.assign(b.begin() + static_cast<ptrdiff_t>(at + 16),
                   b.begin() + static_cast<ptrdiff_t>(at + 16 + p.length));
    EXPECT_EQ(p.vendor, static_cast<uint32_t>(FourCharCode("8BIM"))) << "vendor of property " << i;
    EXPECT_EQ(p.id, 0) << "id of property " << i;
    properties.push_back(std::move(p));
    at += 16 + padded;
  }
  EXPECT_EQ(at, b.size()) << "bytes after the last property";
  return properties;
}

const Property* Find(const std::vector<Property>& properties, const char (&key)[5]) {
  for (const Property& p : properties) {
    if (p.key == static_cast<uint32_t>(FourCharCode(key))) return &p;
  }
  return nullptr;
}

std::string PascalText(const Property& p) {
  if (p.value.empty() || p.value[0] + 1u > p.value.size()) return "<malformed>";
  return std::string(p.value.begin() + 1, p.value.begin() + 1 + p.value[0]);
}

TEST(WindowsModule, ExportsExactlyTheTwoEntryPointsAndImportsOnlySystemDlls) {
  HMODULE module = LoadEffectModule();
  ASSERT_NE(module, nullptr) << "LoadLibrary(" << LUSTROVIA_MODULE_PATH << ") failed with "
                             << GetLastError();
  EXPECT_NE(GetProcAddress(module, "EffectMain"), nullptr);
  EXPECT_NE(GetProcAddress(module, "PluginDataEntryFunction2"), nullptr);
  EXPECT_EQ(ExportedNames(module),
            (std::vector<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
  const std::vector<std::string> imports = ImportedDlls(module);
  EXPECT_FALSE(imports.empty());
  for (const std::string& dll : imports) {
    EXPECT_TRUE(IsSystemDll(dll)) << dll << " is not a system DLL";
  }
  FreeLibrary(module);
}

TEST(WindowsModule, RegistrationResourceIsTheRegistrationBytesInTheHostsLayout) {
  HMODULE module = LoadEffectModule();
  ASSERT_NE(module, nullptr);
  // Found both by its language and by the plain lookup the host may use.
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(16000), "PIPL"), nullptr);
  const auto resource = RegistrationResource(module);
  ASSERT_TRUE(resource.has_value()) << "no PIPL resource 16000 in language 1033";
  EXPECT_EQ(*resource, BuildPiPL(SupportUrl()));

  const std::vector<Property> properties = ParsePropertyList(*resource);
  EXPECT_EQ(properties.size(), 13u);
  const Property* entry = Find(properties, "8664");
  ASSERT_NE(entry, nullptr) << "no Windows x64 code entry";
  const std::string entryName(
      reinterpret_cast<const char*>(entry->value.data()),
      strnlen(reinterpret_cast<const char*>(entry->value.data()), entry->value.size()));
  EXPECT_EQ(entryName, "EffectMain");
  // The host calls what the resource names.
  EXPECT_NE(GetProcAddress(module, entryName.c_str()), nullptr);
  const Property* matchName = Find(properties, "eMNA");
  ASSERT_NE(matchName, nullptr);
  EXPECT_EQ(PascalText(*matchName), "VELD Quorvantel");
  const Property* kind = Find(properties, "kind");
  ASSERT_NE(kind, nullptr);
  ASSERT_EQ(kind->value.size(), 4u);
  EXPECT_EQ(Le32(kind->value, 0), static_cast<uint32_t>(FourCharCode("eFKT")));
  FreeLibrary(module);
}

TEST(WindowsModule, MinimalHostLoadsTheModuleAndFindsItsEntryPoints) {
  host::MinimalHost host;
  std::string error;
  ASSERT_TRUE(host.LoadModule(LUSTROVIA_MODULE_PATH, &error)) << error;
  EXPECT_NE(host.effectMain(), nullptr);
  const host::PluginDataRecord record = host.QueryPluginData();
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(record.entryPoint, "EffectMain");
  EXPECT_EQ(record.matchName, "VELD Quorvantel");
}

TEST(WindowsModule, MinimalHostReportsAModuleThatCannotBeLoaded) {
  host::MinimalHost host;
  std::string error;
  EXPECT_FALSE(host.LoadModule(std::string(LUSTROVIA_MODULE_PATH) + ".missing", &error));
  EXPECT_NE(error.find("LoadLibrary"), std::string::npos) << error;
  EXPECT_EQ(host.effectMain(), nullptr);
}

}  // namespace
}  // namespace lustrovia::windows_check
