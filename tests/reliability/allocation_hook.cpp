// The global allocation functions of this test program. Every form of operator new asks the
// minimal host whether the allocation must fail (the effect's n-th allocation during a frame),
// and every block remembers whether effect code made it, so that a test can see that nothing
// the effect allocated outlives a failed frame.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "host/minimal_host.h"
#include "reliability_fixture.h"

namespace {

// A header in front of every block: who made it and where the underlying block starts.
struct alignas(16) Header {
  uint32_t tag;
  uint32_t offset;  // bytes from the start of the underlying block to the caller's block
  uint64_t unused;
};
static_assert(sizeof(Header) == 16);

constexpr uint32_t kEffectBlock = 0x4C564546;  // made by effect code
constexpr uint32_t kOtherBlock = 0x4C564F54;

std::atomic<int64_t> gLiveEffectBlocks{0};

void* Allocate(std::size_t size, std::size_t alignment, bool mayThrow) {
  if (lustrovia::host::allocation_faults::ShouldFailAllocation()) {
    if (mayThrow) throw std::bad_alloc();
    return nullptr;
  }
  const bool effect = lustrovia::host::allocation_faults::InEffectCode();
  const std::size_t front = alignment > sizeof(Header) ? alignment : sizeof(Header);
  void* raw = nullptr;
  if (size <= SIZE_MAX - front) {
#if defined(_WIN32)
    raw = _aligned_malloc(front + size, front);
#else
    if (alignment > alignof(std::max_align_t)) {
      if (posix_memalign(&raw, alignment, front + size) != 0) raw = nullptr;
    } else {
      raw = std::malloc(front + size);
    }
#endif
  }
  if (!raw) {
    if (mayThrow) throw std::bad_alloc();
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(raw) + front;
  auto* header = reinterpret_cast<Header*>(block) - 1;
  header->tag = effect ? kEffectBlock : kOtherBlock;
  header->offset = static_cast<uint32_t>(front);
  if (effect) gLiveEffectBlocks.fetch_add(1);
  return block;
}

void Release(void* p) noexcept {
  if (!p) return;
  auto* header = static_cast<Header*>(p) - 1;
  if (header->tag == kEffectBlock) gLiveEffectBlocks.fetch_sub(1);
  const uint32_t offset = header->offset;
  header->tag = 0;
#if defined(_WIN32)
  _aligned_free(static_cast<unsigned char*>(p) - offset);
#else
  std::free(static_cast<unsigned char*>(p) - offset);
#endif
}

}  // namespace

namespace lustrovia::reliability {
int64_t LiveEffectBlocks() { return gLiveEffectBlocks.load(); }
}  // namespace lustrovia::reliability

void* operator new(std::size_t size) { return Allocate(size, 0, true); }
void* operator new[](std::size_t size) { return Allocate(size, 0, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, false);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a), true);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a), false);
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
