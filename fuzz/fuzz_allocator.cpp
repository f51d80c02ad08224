// The fuzz targets' allocation functions: a host with a limited amount of memory. A request
// above kLargestBlock fails the way a real allocation fails (std::bad_alloc, or null from the
// nothrow forms), which the effect must turn into PF_Err_OUT_OF_MEMORY. Without this cap the
// sanitizer's allocator would end the process on a request no machine can serve, and a damaged
// setting asking for gigabytes would make every run crawl.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kLargestBlock = std::size_t{24} << 20;  // 24 MiB

void* Allocate(std::size_t size, std::size_t alignment, bool mayThrow) {
  void* p = nullptr;
  if (size <= kLargestBlock) {
    if (alignment > alignof(std::max_align_t)) {
      if (posix_memalign(&p, alignment, size ? size : 1) != 0) p = nullptr;
    } else {
      p = std::malloc(size ? size : 1);
    }
  }
  if (!p && mayThrow) throw std::bad_alloc();
  return p;
}

}  // namespace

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

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
