// A small deterministic generator for randomised cases: the same values on every machine.
#pragma once

#include <cstdint>

namespace lustrovia::testsupport {

struct Lcg {
  uint32_t state;
  uint32_t operator()() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

}  // namespace lustrovia::testsupport
