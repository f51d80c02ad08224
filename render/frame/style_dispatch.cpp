/*
 * Picks a function's address without calling it; the result is never null, whatever value arrives.
 */
#include "render/frame/style_dispatch.h"

#include "render/chrome/prism_chrome.h"
#include "render/metal/prism_metal.h"

namespace lustrovia {

StyleRenderFunc StyleRendererFor(StyleRenderer renderer) {
  return renderer == StyleRenderer::kMetal ? &RenderPrismMetal : &RenderPrismChrome;
}

}  // namespace lustrovia
