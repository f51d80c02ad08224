// The parameter order: index -> disk id, and its inverse.
#include "render/settings/param_ids.h"

#include <cstddef>

namespace lustrovia {

// Indices 1..73 hold the legacy controls (kept invisible so that older projects keep their
// values); the Style popup at index 74 starts the visible controls.
const std::array<ParamId, kParamCount> ParamOrder = {
    0,                                                 // 0: input layer
    1,   2,   3,   4,   7,   8,   9,   10,  11,  12,   // 1..10
    13,  14,  15,  16,  17,  18,  19,  20,  21,  22,   // 11..20
    23,  24,  25,  26,  27,  28,  29,  30,  31,  32,   // 21..30
    33,  34,  35,  36,  37,  38,  39,  40,  41,  43,   // 31..40
    44,  45,  46,  47,  48,  49,  50,  51,  52,  60,   // 41..50
    62,  63,  64,  65,  66,  67,  68,  69,  70,  71,   // 51..60
    72,  73,  74,  75,  76,  77,  78,  79,  80,  86,   // 61..70
    87,  88,  82,                                      // 71..73
    53,                                                // 74: Style
    119, 120, 121, 122, 124, 5,   125, 123, 127, 126,  // 75..84: 3D Effect
    98,                                                // 85: Prism Metal
    130, 100, 101, 102, 131,                           // 86..90
    132, 109, 110, 111, 105, 115, 107, 112, 42,  133,  // 91..100
    134, 99,  108, 106, 113, 114, 103, 135,            // 101..108
    136, 104, 116, 117, 137,                           // 109..113
    118,                                               // 114
    128,                                               // 115: Prism Chrome
    138, 55,  56,  57,  139,                           // 116..120
    140, 89,  90,  91,  81,  95,  84,  92,  6,   141,  // 121..130
    142, 54,  85,  83,  93,  94,  58,  143,            // 131..138
    144, 59,  96,  97,  145,                           // 139..143
    129,                                               // 144
    61,                                                // 145: Shape Source
};

int32_t IndexOfParam(ParamId paramId) {
  if (static_cast<uint32_t>(paramId) >= static_cast<uint32_t>(kParamCount)) return -1;
  // Filled once, on first use, from ParamOrder; read-only afterwards.
  static const std::array<int32_t, kParamCount> inverse = [] {
    std::array<int32_t, kParamCount> table{};
    table.fill(-1);
    for (int32_t index = 0; index < kParamCount; ++index) {
      const ParamId id = ParamOrder[static_cast<std::size_t>(index)];
      if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kParamCount)) {
        table[static_cast<std::size_t>(id)] = index;
      }
    }
    return table;
  }();
  return inverse[static_cast<std::size_t>(paramId)];
}

}  // namespace lustrovia
