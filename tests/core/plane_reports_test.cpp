/*
 * Renders one disc image twice for each of two styles, without and with an observer installed, and
 * demands the same pixels from both. The recorder is called during the pipeline run while a scope
 * object keeps it installed, and the test reads it afterwards to check the order, count and
 * contents of the reports. A third render after the scope has ended shows that nothing more
 * arrives.
 */
#include "render/core/plane_reports.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/frame/pipeline.h"
#include "support/frame_fixture.h"

namespace lustrovia {
namespace {

// Keeps the order of the reports and a copy of the shape alpha and the bloom's red plane.
struct Recorder : PlaneObserver {
  std::vector<FramePlane> order;
  int frames = 0;
  float strokeSize = 0;
  std::vector<float> alpha, bloomRed;
  // Counts the calls, so a second one within a frame would show up as 2.
  void ShapeFrame(const StyleContext& c) override { ++frames, strokeSize = c.strokeSize; }
  void Plane(FramePlane plane, const PlaneView& v) override {
    order.push_back(plane);
    EXPECT_EQ(v.width, 40);
    EXPECT_EQ(v.height, 32);
    std::vector<float>* keep = plane == FramePlane::kShapeAlpha ? &alpha
                               : plane == FramePlane::kBloomRed ? &bloomRed
                                                                : nullptr;
    if (!keep) return;
    for (int32_t y = 0; y < v.height; ++y)
      for (int32_t x = 0; x < v.width; ++x) keep->push_back(v.At(x, y));
  }
};

void Render(const FloatImage& image, FloatImage& output, const RenderSettings& s) {
  FrameGeometry geometry;
  // The time is fixed so that two renders with equal settings can be compared pixel for pixel.
  geometry.time = 0.4;
  RenderPipeline(s, geometry, image, image.width, image.height, output, testing::SerialRunner(),
                 OutputMargins{});
}

TEST(PlaneReports, AFrameReportsEachPlaneOnceInOrderAndChangesNothing) {
  FloatImage image(40, 32);
  testing::PaintDisc(image, 20, 16, 11);
  for (const RenderSettings& s : {MetalDefaults(), ChromeDefaults()}) {
    FloatImage plain, observed;
    Render(image, plain, s);
    Recorder recorder;
    {
      ScopedPlaneObserver scope(recorder);
      Render(image, observed, s);
    }
    EXPECT_EQ(observed.pixels, plain.pixels) << "an observer changes no pixel";
    ASSERT_EQ(recorder.order.size(), static_cast<size_t>(FramePlane::kCount));
    for (size_t i = 0; i < recorder.order.size(); ++i)
      EXPECT_EQ(recorder.order[i], static_cast<FramePlane>(i)) << "report " << i;
    EXPECT_EQ(recorder.frames, 1);
    EXPECT_GT(recorder.strokeSize, 0.0f);
    // Plane copies row by row, so pixel (x, y) sits at y * 40 + x, for example (3, 2) at 83.
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 40; ++x)
        ASSERT_EQ(recorder.alpha[static_cast<size_t>(y) * 40 + x], image.Alpha(x, y));
    float brightest = 0.0f;
    for (float v : recorder.bloomRed) brightest = std::max(brightest, v);
    EXPECT_GT(brightest, 0.0f) << "the bloom is reported after it has run";

    // Closed, the observer hears of no later frame.
    Render(image, observed, s);
    EXPECT_EQ(recorder.order.size(), static_cast<size_t>(FramePlane::kCount));
  }
}

}  // namespace
}  // namespace lustrovia
