// The engine's entry points for the page's worker. Each call returns at once with its result
// or, on failure, null (or 0) with the message kept for lv_error; no exception leaves.
#include <cstdint>
#include <exception>
#include <string>

#include <emscripten/emscripten.h>

#include "web/engine/look_engine.h"
#include "web/engine/row_threads.h"

namespace {

std::string catalogue;
std::string disabled;
std::string lastError;
lustrovia::web::LookFrame frame;
const PF_Iterate8Suite1* suite = nullptr;

template <class Call>
bool Guarded(Call call) {
  try {
    lastError.clear();
    call();
    return true;
  } catch (const std::exception& e) {
    lastError = e.what();
  } catch (...) {
    lastError = "unknown failure";
  }
  return false;
}

}  // namespace

extern "C" {

// The catalogue JSON (CatalogueJson), made once.
EMSCRIPTEN_KEEPALIVE const char* lv_catalogue() {
  if (catalogue.empty()) Guarded([] { catalogue = lustrovia::web::CatalogueJson(); });
  return catalogue.c_str();
}

// Runs the row jobs of later frames on `threads` threads (1: the worker's own thread only).
EMSCRIPTEN_KEEPALIVE int32_t lv_start_threads(int32_t threads) {
  suite = lustrovia::web::StartRowThreads(threads);
  return lustrovia::web::RowThreadCount();
}

EMSCRIPTEN_KEEPALIVE int32_t lv_thread_count() { return lustrovia::web::RowThreadCount(); }

// Renders a frame (see FrameRequest) and returns the address of its header: left, top, width,
// height as int32, then the address of its premultiplied float pixels; null on failure.
EMSCRIPTEN_KEEPALIVE const int32_t* lv_render(const char* controls, double timeSeconds,
                                              int32_t downsample, int32_t layerWidth,
                                              int32_t layerHeight, const uint8_t* rgba,
                                              int32_t inputWidth, int32_t inputHeight) {
  static int32_t header[5];
  const bool done = Guarded([&] {
    lustrovia::web::FrameRequest request;
    request.controls = lustrovia::web::ParseControlValues(controls ? controls : "");
    request.timeSeconds = timeSeconds;
    request.downsample = downsample;
    request.layerWidth = layerWidth;
    request.layerHeight = layerHeight;
    request.input = {inputWidth, inputHeight, rgba};
    frame = lustrovia::web::RenderLook(request, suite);
  });
  if (!done) return nullptr;
  header[0] = frame.left;
  header[1] = frame.top;
  header[2] = frame.width;
  header[3] = frame.height;
  header[4] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(frame.rgba.data()));
  return header;
}

// The last frame's pixels (as in lv_render's header).
EMSCRIPTEN_KEEPALIVE const float* lv_frame() { return frame.rgba.data(); }

// The ids the effect greys out for these control values (DisabledControlsJson); null on failure.
EMSCRIPTEN_KEEPALIVE const char* lv_disabled(const char* controls) {
  const bool done = Guarded([&] {
    disabled = lustrovia::web::DisabledControlsJson(
        lustrovia::web::ParseControlValues(controls ? controls : ""));
  });
  return done ? disabled.c_str() : nullptr;
}

EMSCRIPTEN_KEEPALIVE const char* lv_error() { return lastError.c_str(); }

}  // extern "C"
