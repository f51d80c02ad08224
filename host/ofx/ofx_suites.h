// The suites the OpenFX host hands out, as C function tables.
#pragma once

#include "ofx_interface/ofx_api.h"

namespace lustrovia::host::ofx {

extern const OfxPropertySuiteV1 kPropertySuite;
extern const OfxImageEffectSuiteV1 kImageEffectSuite;
extern const OfxParameterSuiteV1 kParameterSuite;
extern const OfxMemorySuiteV1 kMemorySuite;
extern const OfxMultiThreadSuiteV1 kMultiThreadSuite;
extern const OfxMessageSuiteV1 kMessageSuite;

}  // namespace lustrovia::host::ofx
