// Lets the minimal host fail the effect's n-th memory allocation: the global allocation
// functions of this test program ask the host before each allocation. Every form is replaced so
// that each allocation and its release go through the same pair.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "host/minimal_host.h"

namespace {

// Over-aligned blocks are cut from a larger plain block whose address is kept just before them,
// so that every form works the same on every platform.
void* Allocate(std::size_t size, std::size_t alignment) {
  if (lustrovia::host::allocation_faults::ShouldFailAllocation()) throw std::bad_alloc();
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) {
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
  }
  void* raw = std::malloc(size + alignment + sizeof(void*));
  if (!raw) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  void* aligned = reinterpret_cast<void*>((start + alignment - 1) & ~(alignment - 1));
  static_cast<void**>(aligned)[-1] = raw;
  return aligned;
}

void ReleaseAligned(void* p) {
  if (p) std::free(static_cast<void**>(p)[-1]);
}

void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, kPlain); }
void* operator new[](std::size_t size) { return Allocate(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(p);
}
