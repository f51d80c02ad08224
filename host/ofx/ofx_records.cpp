// The host's records: property sets, parameters and their keys, images.
#include <algorithm>
#include <cstring>

#include "host/ofx/ofx_host.h"

namespace lustrovia::host::ofx {

using namespace lustrovia::ofx;

// Counts only the list that type selects; the setters keep the other lists empty. The final return
// is reached only when type holds a value outside the enum.
int Property::Dimension() const {
  switch (type) {
    case Type::kString: return static_cast<int>(strings.size());
    case Type::kDouble: return static_cast<int>(doubles.size());
    case Type::kInt: return static_cast<int>(ints.size());
    case Type::kPointer: return static_cast<int>(pointers.size());
  }
  return 0;
}

void PropertySet::SetString(const std::string& name, std::vector<std::string> v) {
  Property& p = values[name];
  // Starting from a fresh Property drops the old type and values, so a property never holds values
  // of two types. String and Int depend on this: they look at one list without checking type. The
  // other setters do the same.
  p = Property{};
  p.type = Property::Type::kString;
  p.strings = std::move(v);
}

void PropertySet::SetDouble(const std::string& name, std::vector<double> v) {
  Property& p = values[name];
  p = Property{};
  p.type = Property::Type::kDouble;
  p.doubles = std::move(v);
}

void PropertySet::SetInt(const std::string& name, std::vector<int> v) {
  Property& p = values[name];
  p = Property{};
  p.type = Property::Type::kInt;
  p.ints = std::move(v);
}

void PropertySet::SetPointer(const std::string& name, void* v) {
  Property& p = values[name];
  p = Property{};
  p.type = Property::Type::kPointer;
  p.pointers = {v};
}

std::string PropertySet::String(const std::string& name, int index,
                                const std::string& fallback) const {
  auto it = values.find(name);
  if (it == values.end() || index < 0 || index >= static_cast<int>(it->second.strings.size()))
    return fallback;
  return it->second.strings[index];
}

// An int property also answers here, widened to double. Int has no such conversion: a property set
// with SetDouble has an empty int list, so Int returns its fallback.
double PropertySet::Double(const std::string& name, int index, double fallback) const {
  auto it = values.find(name);
  if (it == values.end() || index < 0) return fallback;
  const Property& p = it->second;
  if (p.type == Property::Type::kDouble && index < static_cast<int>(p.doubles.size()))
    return p.doubles[index];
  if (p.type == Property::Type::kInt && index < static_cast<int>(p.ints.size()))
    return p.ints[index];
  return fallback;
}

int PropertySet::Int(const std::string& name, int index, int fallback) const {
  auto it = values.find(name);
  if (it == values.end() || index < 0 || index >= static_cast<int>(it->second.ints.size()))
    return fallback;
  return it->second.ints[index];
}

// Null means either that the property is missing or that a null pointer was stored.
void* PropertySet::Pointer(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.pointers.empty()) return nullptr;
  return it->second.pointers[0];
}

std::vector<std::string> PropertySet::Strings(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second.strings;
}

// A group has no value, hence 0: the parameter suite then refuses to read it and takes no
// arguments when it is set. Types not named here count as one component.
int Param::Components() const {
  if (type == kOfxParamTypeDouble2D) return 2;
  if (type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeGroup) return 0;
  return 1;
}

// Decides two things that must agree with the plug-in: whether keys hold or interpolate, and
// whether the parameter suite passes the value as int or as double.
bool Param::Whole() const {
  return type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice ||
         type == "OfxParamTypeInteger";
}

// Once there is a key, value is no longer consulted. lower_bound finds the first key at or after
// time, so begin() means time is at or before the first key, and end() means it is past the last.
std::vector<double> Param::ValueAt(double time) const {
  if (keys.empty()) return value;
  auto after = keys.lower_bound(time);
  if (after == keys.begin()) return after->second;
  if (after == keys.end()) return std::prev(after)->second;
  // A time exactly on a key must return that key here; otherwise a whole-valued parameter would
  // still show the previous key's value.
  if (after->first == time) return after->second;
  auto before = std::prev(after);
  if (Whole()) return before->second;
  // Keys 0 -> 1 and 10 -> 3 at time 4 give f = 0.4 and 1 + 2 * 0.4 = 1.8. Both keys need the same
  // number of components, since the loop is sized by the earlier one.
  const double f = (time - before->first) / (after->first - before->first);
  std::vector<double> v(before->second.size());
  for (size_t k = 0; k < v.size(); ++k)
    v[k] = before->second[k] + (after->second[k] - before->second[k]) * f;
  return v;
}

Image::Image(const OfxRectI& b, const std::string& d, const std::string& premult)
    : bounds(b), depth(d), premultiplication(premult) {
  // Inverted or empty bounds give no storage instead of a negative size. The pixels start at zero;
  // a float image 1920 wide gets 1920 * 16 = 30720 bytes a row.
  rowBytes = std::max(0, Width()) * PixelBytes();
  storage.assign(static_cast<size_t>(rowBytes) * std::max(0, Height()), 0);
}

int Image::PixelBytes() const {
  if (depth == kOfxBitDepthFloat) return 16;
  if (depth == kOfxBitDepthShort) return 8;
  return 4;
}

// Widening before the multiplication matters for large images: 8192 rows of 262144 bytes already
// exceed an int. With bounds.y1 = -10, row -8 starts two rows into the storage.
unsigned char* Image::Row(int y) {
  return storage.data() + static_cast<ptrdiff_t>(y - bounds.y1) * rowBytes;
}

const unsigned char* Image::Row(int y) const {
  return storage.data() + static_cast<ptrdiff_t>(y - bounds.y1) * rowBytes;
}

void Image::Publish(const OfxRectD& rod, const OfxPointD& scale) {
  // This stores the raw address of the pixels, so Publish has to run again after storage is
  // reallocated or the Image is copied.
  props.SetPointer(kOfxImagePropData, storage.empty() ? nullptr : storage.data());
  props.SetInt(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
  props.SetInt(kOfxImagePropRegionOfDefinition,
               {static_cast<int>(rod.x1 * scale.x), static_cast<int>(rod.y1 * scale.y),
                static_cast<int>(rod.x2 * scale.x), static_cast<int>(rod.y2 * scale.y)});
  props.SetInt(kOfxImagePropRowBytes, {rowBytes});
  props.SetString(kOfxImageEffectPropPixelDepth, {depth});
  props.SetString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
  props.SetString(kOfxImageEffectPropPreMultiplication, {premultiplication});
  props.SetDouble(kOfxImagePropPixelAspectRatio, {1.0});
  props.SetDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
}

}  // namespace lustrovia::host::ofx
