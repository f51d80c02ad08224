// The one place where a Style's renderer is chosen.
#pragma once

#include "render/core/style_context.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// The renderer for RenderSettings::Renderer: Prism Metal for kMetal, Prism Chrome otherwise.
StyleRenderFunc StyleRendererFor(StyleRenderer renderer);

}  // namespace lustrovia
