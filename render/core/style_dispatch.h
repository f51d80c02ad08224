// The one place where a Style's renderer is chosen.
#pragma once

#include <cstdint>

#include "render/core/style_context.h"

namespace lustrovia {

// The renderer for RenderSettings::Renderer (2 = Prism Metal, otherwise Prism Chrome), or null
// while that renderer is not part of the build.
StyleRenderFunc StyleRendererFor(int32_t renderer);

}  // namespace lustrovia
