/*
 * Passes reports straight to an observer held in a thread-local pointer, so only reports made on
 * the thread that opened the scope reach it.
 */
#include "render/core/plane_reports.h"

namespace lustrovia {

namespace {
thread_local PlaneObserver* tObserver = nullptr;
}  // namespace

ScopedPlaneObserver::ScopedPlaneObserver(PlaneObserver& observer) : outer_(tObserver) {
  tObserver = &observer;
}

// Putting the outer observer back lets scopes nest, provided they close in reverse order on their
// own thread.
ScopedPlaneObserver::~ScopedPlaneObserver() { tObserver = outer_; }

void ReportShapeFrame(const StyleContext& context) {
  if (PlaneObserver* observer = tObserver) observer->ShapeFrame(context);
}

void ReportPlane(FramePlane which, const FloatPlane& plane) {
  if (PlaneObserver* observer = tObserver)
    observer->Plane(which, PlaneView{plane.values.data(), plane.width, plane.height, 1});
}

void ReportAlpha(FramePlane which, const FloatImage& image) {
  if (PlaneObserver* observer = tObserver)
    observer->Plane(which, PlaneView{image.data() + 3, image.width, image.height, 4});
}

}  // namespace lustrovia
