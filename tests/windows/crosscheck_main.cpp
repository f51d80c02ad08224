// What the Linux and the Windows build must agree on, written to files by each build and
// compared: the frames the loaded module renders, and its registration bytes.
//
//   lv_crosscheck render <directory>           render every scene through this build's module
//                                              on one and on four host threads; fails unless
//                                              both are bit-identical
//   lv_crosscheck compare <reference> <other>  the largest premultiplied difference per scene,
//                                              in channel units (0..1); fails above the
//                                              tolerance
//   lv_crosscheck registration <file>          the registration bytes this build's code builds
//   lv_crosscheck resource <file>              (Windows) the registration resource read back
//                                              from this build's module with FindResourceEx
//
// The scenes cover both styles, the 3D look and all three pixel depths on a small layer that has
// a soft disc, a bar and a hole (so there are inner and outer edges and two text-line bands).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "entry/registration.h"
#include "host/minimal_host.h"
#include "tests/support/premultiplied.h"

#ifdef _WIN32
#include "tests/windows/pe_module.h"
#endif

namespace {

using lustrovia::host::EffectInstance;
using lustrovia::host::FrameRequest;
using lustrovia::host::FrameResult;
using lustrovia::host::MinimalHost;
using lustrovia::host::ParamValue;
using lustrovia::host::PixelDepth;
using lustrovia::host::World;

constexpr A_long kStyleId = 53;    // "Style": 1 Prism Metal, 3 Prism Chrome
constexpr A_long kThreeDId = 120;  // "3D Effect" checkbox
constexpr int32_t kLayerWidth = 56;
constexpr int32_t kLayerHeight = 44;

struct Scene {
  const char* name;
  int32_t style;
  bool threeD;
  PixelDepth depth;
  A_long time;  // in 1/30 s
};

const Scene kScenes[] = {
    {"metal_8", 1, false, PixelDepth::k8, 0},     {"metal_16", 1, false, PixelDepth::k16, 7},
    {"metal_32", 1, false, PixelDepth::k32, 19},  {"chrome_8", 3, false, PixelDepth::k8, 4},
    {"chrome_16", 3, false, PixelDepth::k16, 11}, {"chrome_32", 3, false, PixelDepth::k32, 23},
    {"metal_3d_16", 1, true, PixelDepth::k16, 9}, {"chrome_3d_32", 3, true, PixelDepth::k32, 15},
};

// The tolerance, premultiplied, in channel units: the two C runtimes' single-precision maths
// (sin, exp, pow, ...) round differently in the last bit. Measured between the builds: at most
// 3e-5 premultiplied at 32 bits, and at 8 and 16 bits the rounding to the host's steps now and
// then lands one step apart (metal_16 differs by exactly 1/32768). So one host step at 8 and
// 16 bits, 1e-4 at 32 bits.
lustrovia::testing::Tolerance ToleranceOf(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::k8:
      return {1.0 / 255.0, "one 8-bit step"};
    case PixelDepth::k16:
      return {1.0 / 32768.0, "one 16-bit step"};
    default:
      return {1e-4, "float maths' last-bit noise"};
  }
}

// The layer: a soft-edged disc with a hole, and a bar below it, white on transparent.
World MakeInput(PixelDepth depth) {
  World input(kLayerWidth, kLayerHeight, depth, 12);
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const float cx = x + 0.5f - 20.0f, cy = y + 0.5f - 16.0f;
      const float r = std::sqrt(cx * cx + cy * cy);
      float disc = std::clamp(12.5f - r, 0.0f, 1.0f) * std::clamp(r - 4.5f, 0.0f, 1.0f);
      float bar = (x >= 8 && x < 50 && y >= 33 && y < 40) ? 1.0f : 0.0f;
      const float a = std::max(disc, bar);
      input.Set(x, y, PF_PixelFloat{a, a, a * 0.9f, a * 0.8f});
    }
  }
  return input;
}

struct Rendered {
  bool ok = false;
  std::string error;
  World world;
  PF_Point offset{0, 0};
};

Rendered RenderScene(const std::string& module, const Scene& scene, int32_t threads) {
  Rendered out;
  lustrovia::host::HostOptions options;
  options.threads = threads;
  MinimalHost host(options);
  if (!host.LoadModule(module, &out.error)) return out;
  if (host.GlobalSetup().err != PF_Err_NONE) {
    out.error = "global set-up failed";
    return out;
  }
  EffectInstance& instance = host.NewInstance(kLayerWidth, kLayerHeight);
  if (PF_Err err = instance.ParamsSetup().err; err != PF_Err_NONE) {
    out.error = "parameter set-up failed with " + std::to_string(err);
    return out;
  }
  if (!instance.params().SetValueById(kStyleId, ParamValue::Number(scene.style)) ||
      !instance.params().SetValueById(kThreeDId, ParamValue::Number(scene.threeD ? 1 : 0))) {
    out.error = "the Style or 3D Effect control is missing";
    return out;
  }
  const World input = MakeInput(scene.depth);
  FrameRequest request;
  request.currentTime = scene.time;
  request.timeStep = 1;
  request.timeScale = 30;
  request.bitDepth = static_cast<int32_t>(scene.depth);
  request.input = &input;
  FrameResult result = instance.RenderFrame(request);
  if (result.err != PF_Err_NONE || !result.output.valid()) {
    out.error = "render failed with " + std::to_string(result.err);
    return out;
  }
  out.ok = true;
  out.world = std::move(result.output);
  out.offset = result.offset;
  return out;
}

// Both renders cover the same pixels with the same bytes (row padding excepted).
bool BitIdentical(const World& a, const World& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
  const size_t rowBytes = static_cast<size_t>(a.width()) * lustrovia::host::PixelBytes(a.depth());
  for (int32_t y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.Row<uint8_t>(y), b.Row<uint8_t>(y), rowBytes) != 0) return false;
  }
  return true;
}

// File: "LVFD", depth, width, height, offset x, offset y (int32 each), then the rows without
// padding, in the world's own pixel format.
bool WriteWorld(const std::string& path, const World& world, PF_Point offset) {
  std::ofstream file(path, std::ios::binary);
  const int32_t header[5] = {static_cast<int32_t>(world.depth()), world.width(), world.height(),
                             offset.h, offset.v};
  file.write("LVFD", 4);
  file.write(reinterpret_cast<const char*>(header), sizeof(header));
  const size_t rowBytes =
      static_cast<size_t>(world.width()) * lustrovia::host::PixelBytes(world.depth());
  for (int32_t y = 0; y < world.height(); ++y) {
    file.write(reinterpret_cast<const char*>(world.Row<uint8_t>(y)),
               static_cast<std::streamsize>(rowBytes));
  }
  return static_cast<bool>(file);
}

bool ReadWorld(const std::string& path, World* world, PF_Point* offset) {
  std::ifstream file(path, std::ios::binary);
  char magic[4];
  int32_t header[5];
  if (!file.read(magic, 4) || std::memcmp(magic, "LVFD", 4) != 0 ||
      !file.read(reinterpret_cast<char*>(header), sizeof(header))) {
    return false;
  }
  const PixelDepth depth = static_cast<PixelDepth>(header[0]);
  if (depth != PixelDepth::k8 && depth != PixelDepth::k16 && depth != PixelDepth::k32) {
    return false;
  }
  *world = World(header[1], header[2], depth);
  if (!world->valid()) return false;
  *offset = PF_Point{header[3], header[4]};
  const size_t rowBytes = static_cast<size_t>(header[1]) * lustrovia::host::PixelBytes(depth);
  for (int32_t y = 0; y < header[2]; ++y) {
    if (!file.read(reinterpret_cast<char*>(world->Row<uint8_t>(y)),
                   static_cast<std::streamsize>(rowBytes))) {
      return false;
    }
  }
  return true;
}

int Render(const std::string& module, const std::string& directory) {
  int failures = 0;
  for (const Scene& scene : kScenes) {
    const Rendered one = RenderScene(module, scene, 1);
    const Rendered many = RenderScene(module, scene, 4);
    if (!one.ok || !many.ok) {
      std::printf("%-14s FAILED: %s\n", scene.name, (one.ok ? many.error : one.error).c_str());
      ++failures;
      continue;
    }
    const bool same = BitIdentical(one.world, many.world) && one.offset.h == many.offset.h &&
                      one.offset.v == many.offset.v;
    std::printf("%-14s %3d x %3d at (%d, %d): 1 and 4 threads %s\n", scene.name, one.world.width(),
                one.world.height(), one.offset.h, one.offset.v, same ? "bit-identical" : "DIFFER");
    if (!same) ++failures;
    if (!WriteWorld(directory + "/" + scene.name + ".lvfd", many.world, many.offset)) {
      std::printf("%-14s cannot write into %s\n", scene.name, directory.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

int Compare(const std::string& referenceDir, const std::string& otherDir) {
  int failures = 0;
  double largest = 0.0;
  const char* largestScene = "";
  for (const Scene& scene : kScenes) {
    World a, b;
    PF_Point offsetA{}, offsetB{};
    const std::string file = std::string("/") + scene.name + ".lvfd";
    if (!ReadWorld(referenceDir + file, &a, &offsetA) ||
        !ReadWorld(otherDir + file, &b, &offsetB)) {
      std::printf("%-14s missing or unreadable\n", scene.name);
      ++failures;
      continue;
    }
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth() ||
        offsetA.h != offsetB.h || offsetA.v != offsetB.v) {
      std::printf("%-14s geometry differs: %d x %d at (%d, %d) against %d x %d at (%d, %d)\n",
                  scene.name, a.width(), a.height(), offsetA.h, offsetA.v, b.width(), b.height(),
                  offsetB.h, offsetB.v);
      ++failures;
      continue;
    }
    const auto premultiplied = [](const World& world) {
      return lustrovia::testing::Premultiply(world.width(), world.height(),
                                             [&](int32_t x, int32_t y, double* rgba) {
                                               const PF_PixelFloat p = world.Get(x, y);
                                               rgba[0] = p.red;
                                               rgba[1] = p.green;
                                               rgba[2] = p.blue;
                                               rgba[3] = p.alpha;
                                             });
    };
    const lustrovia::testing::Tolerance tolerance = ToleranceOf(a.depth());
    const lustrovia::testing::Difference d =
        lustrovia::testing::ComparePremultiplied(premultiplied(a), premultiplied(b), tolerance);
    const double worst = d.worst;
    std::printf("%-14s %s%s\n", scene.name, lustrovia::testing::Describe(d, tolerance).c_str(),
                d.within() ? "" : "  FAILED");
    if (!d.within()) ++failures;
    if (worst > largest) {
      largest = worst;
      largestScene = scene.name;
    }
  }
  std::printf("largest premultiplied difference over all scenes: %.3g%s%s\n", largest,
              largest > 0.0 ? " in " : "", largest > 0.0 ? largestScene : "");
  return failures == 0 ? 0 : 1;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

int Registration(const std::string& path) {
  const std::vector<uint8_t> bytes = lustrovia::BuildPiPL(lustrovia::SupportUrl());
  if (!WriteBytes(path, bytes)) return 1;
  std::printf("registration bytes: %zu\n", bytes.size());
  return 0;
}

#ifdef _WIN32
int Resource(const std::string& module, const std::string& path) {
  HMODULE handle = LoadLibraryA(lustrovia::windows_check::NativePath(module).c_str());
  if (!handle) {
    std::printf("LoadLibrary of %s failed with %lu\n", module.c_str(),
                static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const auto bytes = lustrovia::windows_check::RegistrationResource(handle);
  if (!bytes) {
    std::printf("%s has no PIPL resource 16000 in language 1033\n", module.c_str());
    return 1;
  }
  if (!WriteBytes(path, *bytes)) return 1;
  std::printf("resource PIPL 16000 (language 1033): %zu bytes\n", bytes->size());
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string module = LUSTROVIA_MODULE_PATH;
  if (argc == 3 && std::strcmp(argv[1], "render") == 0) return Render(module, argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "registration") == 0) return Registration(argv[2]);
#ifdef _WIN32
  if (argc == 3 && std::strcmp(argv[1], "resource") == 0) return Resource(module, argv[2]);
#endif
  std::fprintf(stderr,
               "usage: %s render <directory>\n"
               "       %s compare <reference directory> <other directory>\n"
               "       %s registration <file>\n"
               "       %s resource <file>   (Windows)\n",
               argv[0], argv[0], argv[0], argv[0]);
  return 2;
}
