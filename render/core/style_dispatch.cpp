#include "render/core/style_dispatch.h"

namespace lustrovia {

StyleRenderFunc StyleRendererFor(int32_t renderer) {
  // Prism Metal (2) or Prism Chrome (anything else) are wired here as their renderers join the
  // build; until then no shading runs.
  (void)renderer;
  return nullptr;
}

}  // namespace lustrovia
