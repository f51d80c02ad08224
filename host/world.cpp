// Host images: owned pixel storage behind a PF_EffectWorld, views into it, and the registry that
// lets the world suite tell the pixel format of a world it handed out.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "host/host_internal.h"
#include "host/minimal_host.h"

namespace lustrovia::host {

namespace {

// Zero-filled bytes from calloc, which takes fresh pages from the system as they come (already
// zero) instead of writing zeros over them: a large world costs no pass of its own before the
// effect writes it.
class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  // Throws when calloc returns null, which it may also do for a size of 0, so the code that builds
  // worlds below rounds its sizes up to at least 1.
  explicit ZeroedBytes(size_t size) : data_(static_cast<uint8_t*>(std::calloc(size, 1))) {
    if (!data_) throw std::bad_alloc();
    size_ = size;
  }
  // Delegating first gives a zeroed buffer of the same size, which memcpy then overwrites.
  ZeroedBytes(const ZeroedBytes& other) : ZeroedBytes(other.size_) {
    if (size_ > 0) std::memcpy(data_.get(), other.data_.get(), size_);
  }
  // The copy is made before anything changes, so a failed allocation leaves this object with its
  // old bytes. After the swaps the old buffer is freed with `copy`.
  ZeroedBytes& operator=(const ZeroedBytes& other) {
    ZeroedBytes copy(other);
    std::swap(data_, copy.data_);
    std::swap(size_, copy.size_);
    return *this;
  }
  ZeroedBytes(ZeroedBytes&&) noexcept = default;
  ZeroedBytes& operator=(ZeroedBytes&&) noexcept = default;

  uint8_t* data() { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Free {
    // Memory from calloc has to go back through free; the default deleter's delete would not match
    // it.
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  // Zero marks a view: FillBytes and Clone branch on empty() to tell borrowed pixels from owned
  // ones.
  size_t size_ = 0;
};

}  // namespace

struct World::Impl {
  // The record given to the effect. It lives inside the heap-allocated Impl, so moving a World
  // passes on the pointer and leaves this address unchanged.
  PF_EffectWorld def{};
  ZeroedBytes storage;  // empty for a view
  PixelDepth depth = PixelDepth::k8;
  // For an owning world this is the size of its storage; for a view, the bytes from its first
  // pixel to the end of the parent's storage.
  size_t bytes = 0;
  Impl();
  ~Impl();
};

namespace {

// A function-local static is built on first use, under the language's own thread guard, so a world
// created during static initialisation finds it ready.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<const World::Impl*>& Registry() {
  static std::set<const World::Impl*> live;
  return live;
}

}  // namespace

// Registering in the constructor covers each way a world is made here: sized, free geometry, view
// and clone.
World::Impl::Impl() {
  std::lock_guard lock(RegistryMutex());
  Registry().insert(this);
}
// This body runs before the members are destroyed, so a lookup holding the lock cannot find an
// entry whose depth is already gone.
World::Impl::~Impl() {
  std::lock_guard lock(RegistryMutex());
  Registry().erase(this);
}

int32_t PixelBytes(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::k8:
      return 4;
    case PixelDepth::k16:
      return 8;
    case PixelDepth::k32:
      return 16;
  }
  // Reached only by a value outside the enumerators, for example one cast from another number.
  return 4;
}

PF_PixelFormat PixelFormatOf(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::k8:
      return PF_PixelFormat_ARGB32;
    case PixelDepth::k16:
      return PF_PixelFormat_ARGB64;
    case PixelDepth::k32:
      return PF_PixelFormat_ARGB128;
  }
  return PF_PixelFormat_INVALID;
}

// reserved0 is only compared with the registered addresses until a match proves it points at a
// live Impl; a record from elsewhere may hold anything there. The lock stays held while depth is
// read, so that Impl cannot be destroyed in between. A null `format` turns the call into a plain
// membership test.
bool FormatOfHostWorld(const PF_EffectWorld* world, PF_PixelFormat* format) {
  if (!world) return false;
  const auto* impl = static_cast<const World::Impl*>(world->reserved0);
  std::lock_guard lock(RegistryMutex());
  if (!impl || !Registry().count(impl)) return false;
  if (format) *format = PixelFormatOf(impl->depth);
  return true;
}

World::World(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  // Clone and ViewOf copy the whole record of their source, including its reserved0. Resetting it
  // here makes the new record point at its own Impl, not at one that may die earlier.
  if (impl_) impl_->def.reserved0 = impl_.get();
}

World::World(int32_t width, int32_t height, PixelDepth depth, int32_t padBytes) {
  if (width < 0 || height < 0 || padBytes < 0) return;
  // Computed in 64 bits because the product can pass the 32-bit rowbytes field: 600,000,000 pixels
  // at 4 bytes are 2,400,000,000. A 1920-pixel row at 16 bytes is 30,720.
  const int64_t rowbytes = static_cast<int64_t>(width) * PixelBytes(depth) + padBytes;
  if (rowbytes > std::numeric_limits<int32_t>::max()) return;
  const int64_t total = rowbytes * height;
  // Caps one image at 2^40 bytes, so absurd sizes give an empty World without asking the
  // allocator.
  if (total < 0 || static_cast<uint64_t>(total) > (uint64_t{1} << 40)) return;
  auto impl = std::make_unique<Impl>();
  try {
    // A 0 x 0 world still gets one byte, so its data pointer is not null and storageBytes()
    // reports 1.
    impl->storage = ZeroedBytes(std::max<size_t>(static_cast<size_t>(total), 1));
  } catch (const std::bad_alloc&) {
    return;
  }
  impl->depth = depth;
  impl->bytes = impl->storage.size();
  impl->def.data = impl->storage.data();
  impl->def.rowbytes = static_cast<A_long>(rowbytes);
  impl->def.width = width;
  impl->def.height = height;
  impl->def.extent_hint = {0, 0, width, height};
  impl->def.pix_aspect_ratio = {1, 1};
  impl->def.world_flags = depth == PixelDepth::k16 ? 1 : 0;  // the host's "deep" flag
  impl_ = std::move(impl);
  impl_->def.reserved0 = impl_.get();
}

// No number is checked against another, so the caller must know which rows really lie inside
// storageBytes. A failed allocation leaves as std::bad_alloc here, where the sized constructor
// returns an empty World.
World World::WithGeometry(int32_t width, int32_t height, int32_t rowbytes, PixelDepth depth,
                          size_t storageBytes) {
  auto impl = std::make_unique<Impl>();
  impl->storage = ZeroedBytes(std::max<size_t>(storageBytes, 1));
  impl->depth = depth;
  impl->bytes = impl->storage.size();
  impl->def.data = impl->storage.data();
  impl->def.rowbytes = rowbytes;
  impl->def.width = width;
  impl->def.height = height;
  impl->def.extent_hint = {0, 0, width, height};
  impl->def.pix_aspect_ratio = {1, 1};
  return World(std::move(impl));
}

// The view borrows the parent's pixels, so the parent must be valid and outlive it. Nothing checks
// that the rectangle lies inside the parent. Keeping the parent's rowbytes makes each view row
// land on a parent row: with 48-byte rows at 8 bits, x = 2 and y = 3 start at byte 3 * 48 + 2 * 4
// = 152.
World ViewOf(const World& parent, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto impl = std::make_unique<World::Impl>();
  const PF_EffectWorld* p = parent.def();
  impl->depth = parent.depth();
  impl->def = *p;
  impl->def.width = width;
  impl->def.height = height;
  impl->def.extent_hint = {0, 0, width, height};
  impl->def.data = static_cast<uint8_t*>(p->data) + static_cast<ptrdiff_t>(y) * p->rowbytes +
                   static_cast<ptrdiff_t>(x) * PixelBytes(parent.depth());
  const size_t offset =
      static_cast<size_t>(static_cast<uint8_t*>(impl->def.data) - static_cast<uint8_t*>(p->data));
  // A start past the end gives 0 rather than wrapping. A negative offset has become a huge size_t
  // above and gives 0 as well.
  impl->bytes = parent.storageBytes() > offset ? parent.storageBytes() - offset : 0;
  return World(std::move(impl));
}

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it.
World::World() noexcept = default;
World::World(World&&) noexcept = default;
World& World::operator=(World&&) noexcept = default;
World::~World() = default;

// Null for an empty World. Row and At follow this pointer unchecked, so test valid() before using
// them.
PF_EffectWorld* World::def() { return impl_ ? &impl_->def : nullptr; }
const PF_EffectWorld* World::def() const { return impl_ ? &impl_->def : nullptr; }
int32_t World::width() const { return impl_ ? impl_->def.width : 0; }
int32_t World::height() const { return impl_ ? impl_->def.height : 0; }
int32_t World::rowbytes() const { return impl_ ? impl_->def.rowbytes : 0; }
PixelDepth World::depth() const { return impl_ ? impl_->depth : PixelDepth::k8; }
PF_PixelFormat World::format() const {
  return impl_ ? PixelFormatOf(impl_->depth) : PF_PixelFormat_INVALID;
}
size_t World::storageBytes() const { return impl_ ? impl_->bytes : 0; }

PF_PixelFloat World::Get(int32_t x, int32_t y) const {
  PF_PixelFloat out{0.0f, 0.0f, 0.0f, 0.0f};
  if (!impl_ || x < 0 || y < 0 || x >= width() || y >= height()) return out;
  switch (depth()) {
    case PixelDepth::k8: {
      const PF_Pixel8& p = At<PF_Pixel8>(x, y);
      out = {p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
      break;
    }
    case PixelDepth::k16: {
      const PF_Pixel16& p = At<PF_Pixel16>(x, y);
      out = {p.alpha / 32768.0f, p.red / 32768.0f, p.green / 32768.0f, p.blue / 32768.0f};
      break;
    }
    case PixelDepth::k32:
      out = At<PF_PixelFloat>(x, y);
      break;
  }
  return out;
}

namespace {
template <class T>
T Quantise(float v, float scale) {
  // Written as a negated comparison so that NaN, for which every comparison is false, becomes 0
  // together with negatives.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return static_cast<T>(scale);
  // Rounds to nearest with halves away from zero: 0.5 at 8 bits is 127.5 and becomes 128, which
  // Get returns as about 0.502. At 16 bits it is exactly 16384.
  return static_cast<T>(std::lround(v * scale));
}
}  // namespace

void World::Set(int32_t x, int32_t y, const PF_PixelFloat& pixel) {
  if (!impl_ || x < 0 || y < 0 || x >= width() || y >= height()) return;
  switch (depth()) {
    case PixelDepth::k8:
      At<PF_Pixel8>(x, y) = {
          Quantise<A_u_char>(pixel.alpha, 255.0f), Quantise<A_u_char>(pixel.red, 255.0f),
          Quantise<A_u_char>(pixel.green, 255.0f), Quantise<A_u_char>(pixel.blue, 255.0f)};
      break;
    case PixelDepth::k16:
      At<PF_Pixel16>(x, y) = {
          Quantise<A_u_short>(pixel.alpha, 32768.0f), Quantise<A_u_short>(pixel.red, 32768.0f),
          Quantise<A_u_short>(pixel.green, 32768.0f), Quantise<A_u_short>(pixel.blue, 32768.0f)};
      break;
    case PixelDepth::k32:
      // Stored unclamped, so negatives, values above 1 and NaN survive at this depth.
      At<PF_PixelFloat>(x, y) = pixel;
      break;
  }
}

void World::FillBytes(uint8_t value) {
  if (!impl_) return;
  if (!impl_->storage.empty()) {
    std::memset(impl_->storage.data(), value, impl_->storage.size());
  } else if (impl_->def.height > 0 && impl_->def.width > 0) {
    // A view writes only its own width in each row; filling whole rows would overwrite parent
    // pixels beside it.
    for (int32_t y = 0; y < impl_->def.height; ++y)
      std::memset(Row<uint8_t>(y), value,
                  static_cast<size_t>(impl_->def.width) * PixelBytes(depth()));
  }
}

bool World::AllZero() const {
  if (!impl_) return true;
  // Clamping to 0 first keeps a negative width from turning into a huge size_t. Bytes are
  // compared, not values, so a float channel of -0.0 counts as non-zero. Row padding is ignored.
  const size_t rowBytes = static_cast<size_t>(std::max(width(), 0)) * PixelBytes(depth());
  for (int32_t y = 0; y < height(); ++y) {
    const uint8_t* row = Row<uint8_t>(y);
    for (size_t i = 0; i < rowBytes; ++i)
      if (row[i] != 0) return false;
  }
  return true;
}

World World::Clone() const {
  if (!impl_) return World();
  auto impl = std::make_unique<Impl>();
  impl->depth = impl_->depth;
  impl->def = impl_->def;
  // An owner is copied byte for byte, padding included. A view becomes an owner, with zeros in the
  // bytes between its rows.
  if (!impl_->storage.empty()) {
    impl->storage = impl_->storage;
  } else {
    // A view: copy its rows into packed storage of the same rowbytes.
    const int64_t total = static_cast<int64_t>(std::max(rowbytes(), 0)) * std::max(height(), 0);
    impl->storage = ZeroedBytes(static_cast<size_t>(std::max<int64_t>(total, 1)));
    const size_t rowBytes = static_cast<size_t>(std::max(width(), 0)) * PixelBytes(depth());
    for (int32_t y = 0; y < height(); ++y)
      std::memcpy(impl->storage.data() + static_cast<size_t>(y) * rowbytes(), Row<uint8_t>(y),
                  rowBytes);
  }
  impl->bytes = impl->storage.size();
  // The copied record still points at the source's pixels until this line redirects it.
  impl->def.data = impl->storage.data();
  return World(std::move(impl));
}

}  // namespace lustrovia::host
