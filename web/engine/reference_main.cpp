// lustrovia_web_frame: renders the frame the page's worker renders, natively, from the same
// layer pixels and control values, for the browser tests to compare with and for the timings.
//
//   lustrovia_web_frame --rgba layer.rgba --input WxH --layer WxH [--downsample N]
//       [--time SECONDS] [--controls "id=value;..."] [--repeat N] [--threads N] -o frame.lvf
//
// The output holds four little-endian int32 (left, top, width, height of the result rectangle
// relative to the layer) and then the premultiplied float RGBA pixels; it is written whole or
// not at all. With --repeat the frame is rendered N times (on one thread unless --threads) and
// the fastest time is printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/atomic_file.h"
#include "web/engine/look_engine.h"
#include "web/engine/row_threads.h"

namespace {

struct Options {
  std::string rgba, input, layer, controls, output;
  int32_t downsample = 1;
  double time = 0.0;
  int32_t repeat = 1;
  int32_t threads = 1;
};

// "WxH" as two positive sizes.
std::pair<int32_t, int32_t> SizeOf(const std::string& text, const char* option) {
  int32_t w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1)
    throw std::invalid_argument(std::string(option) + " wants WIDTHxHEIGHT, not '" + text + "'");
  return {w, h};
}

std::vector<uint8_t> ReadLayer(const std::string& path, size_t bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw lustrovia::cli::FileError(path + ": cannot be read");
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), {});
  if (data.size() != bytes)
    throw lustrovia::cli::FileError(path + ": holds " + std::to_string(data.size()) +
                                    " bytes, not the " + std::to_string(bytes) + " of --input");
  return data;
}

void WriteFrame(const lustrovia::web::LookFrame& frame, const std::string& path) {
  lustrovia::cli::AtomicFile file(path);
  const int32_t header[4] = {frame.left, frame.top, frame.width, frame.height};
  if (std::fwrite(header, sizeof header, 1, file.stream()) != 1 ||
      std::fwrite(frame.rgba.data(), sizeof(float), frame.rgba.size(), file.stream()) !=
          frame.rgba.size())
    throw lustrovia::cli::FileError(path + ": cannot be written");
  file.CloseStream();
  file.Commit();
}

int Run(const Options& o) {
  const auto [inputWidth, inputHeight] = SizeOf(o.input, "--input");
  const auto [layerWidth, layerHeight] = SizeOf(o.layer, "--layer");
  const std::vector<uint8_t> layer =
      ReadLayer(o.rgba, static_cast<size_t>(inputWidth) * inputHeight * 4);
  lustrovia::web::FrameRequest request;
  request.controls = lustrovia::web::ParseControlValues(o.controls);
  request.timeSeconds = o.time;
  request.downsample = o.downsample;
  request.layerWidth = layerWidth;
  request.layerHeight = layerHeight;
  request.input = {inputWidth, inputHeight, layer.data()};

  const PF_Iterate8Suite1* suite = lustrovia::web::StartRowThreads(o.threads);
  lustrovia::web::LookFrame frame;
  double best = 1e300;
  for (int32_t i = 0; i < std::max(o.repeat, 1); ++i) {
    const auto start = std::chrono::steady_clock::now();
    frame = lustrovia::web::RenderLook(request, suite);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  WriteFrame(frame, o.output);
  std::printf("frame %dx%d at (%d, %d), fastest of %d on %d thread%s: %.2f ms\n", frame.width,
              frame.height, frame.left, frame.top, std::max(o.repeat, 1),
              lustrovia::web::RowThreadCount(), o.threads > 1 ? "s" : "", best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Renders the page's frame natively from its layer pixels and control values"};
  Options o;
  app.add_option("--rgba", o.rgba, "The layer at render size: straight 8-bit RGBA rows")
      ->required();
  app.add_option("--input", o.input, "Size of the --rgba layer, WIDTHxHEIGHT")->required();
  app.add_option("--layer", o.layer, "The layer's full-resolution size, WIDTHxHEIGHT")->required();
  app.add_option("--downsample", o.downsample, "Render at 1/N resolution")
      ->check(CLI::Range(1, 64));
  app.add_option("--time", o.time, "Time in seconds");
  app.add_option("--controls", o.controls, "Control values, \"id=value;...\"");
  app.add_option("--repeat", o.repeat, "Render N times and print the fastest")
      ->check(CLI::Range(1, 1000));
  app.add_option("--threads", o.threads, "Row-job threads, as the page's worker runs them")
      ->check(CLI::Range(1, 64));
  app.add_option("-o,--output", o.output, "Frame file to write")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  try {
    return Run(o);
  } catch (const lustrovia::cli::FileError& e) {
    std::fprintf(stderr, "lustrovia_web_frame: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lustrovia_web_frame: %s\n", e.what());
    return 2;
  }
}
