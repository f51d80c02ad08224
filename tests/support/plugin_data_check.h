// The check of what a module's PluginDataEntryFunction2 handed the host: every field of the
// host's record of the registration callback except the context it passed.
#pragma once

#include <gtest/gtest.h>

#include "host/minimal_host.h"

namespace lustrovia::testsupport {

inline void ExpectPluginData(const host::PluginDataRecord& got,
                             const host::PluginDataRecord& expected) {
  EXPECT_EQ(got.calls, expected.calls);
  EXPECT_EQ(got.result, expected.result);
  EXPECT_EQ(got.name, expected.name);
  EXPECT_EQ(got.matchName, expected.matchName);
  EXPECT_EQ(got.category, expected.category);
  EXPECT_EQ(got.entryPoint, expected.entryPoint);
  EXPECT_EQ(got.type, expected.type);
  EXPECT_EQ(got.aeVersion, expected.aeVersion);
  EXPECT_EQ(got.aeSubVersion, expected.aeSubVersion);
  EXPECT_EQ(got.reservedInfo, expected.reservedInfo);
  EXPECT_EQ(got.supportUrl, expected.supportUrl);
}

}  // namespace lustrovia::testsupport
