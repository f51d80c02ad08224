// Lets the minimal host fail the effect's n-th memory allocation: the global allocation
// functions of this test program ask the host before each allocation.
#include <cstdlib>
#include <new>

#include "host/minimal_host.h"

void* operator new(std::size_t size) {
  if (lustrovia::host::allocation_faults::ShouldFailAllocation()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
