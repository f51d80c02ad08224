#include "render/core/style_dispatch.h"

#include "render/chrome/prism_chrome.h"
#include "render/metal/prism_metal.h"

namespace lustrovia {

StyleRenderFunc StyleRendererFor(int32_t renderer) {
  // Prism Metal (2) or Prism Chrome (anything else) are wired here as their renderers join the
  // build; until then no shading runs.
  if (renderer == 2) return &RenderPrismMetal;
  return &RenderPrismChrome;
}

}  // namespace lustrovia
