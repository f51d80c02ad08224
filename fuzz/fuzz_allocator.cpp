// The fuzz targets' allocation functions: a host with a limited amount of memory. A request
// above kLargestBlock fails the way a real allocation fails (std::bad_alloc, or null from the
// nothrow forms), which the effect must turn into PF_Err_OUT_OF_MEMORY. Without this cap the
// sanitizer's allocator would end the process on a request no machine can serve, and a damaged
// setting asking for gigabytes would make every run crawl. 8 MiB holds a working image of half
// a million pixels: the largest frame a fuzz input draws.
#include "fuzz_input.h"
#include "tests/support/allocation_hook.inc"

namespace lustrovia::allocation_hook {
namespace {
constexpr std::size_t kLargestBlock = std::size_t{8} << 20;  // 8 MiB
// The cap holds only while an input runs: libFuzzer's own buffers are larger.
std::atomic<int> gInputsRunning{0};
}  // namespace

bool AllocationMustFail(std::size_t size) {
  return size > kLargestBlock && gInputsRunning.load(std::memory_order_relaxed) > 0;
}
bool AllocationByEffect() { return false; }
}  // namespace lustrovia::allocation_hook

namespace lustrovia::fuzz {
LimitedMemory::LimitedMemory() { allocation_hook::gInputsRunning.fetch_add(1); }
LimitedMemory::~LimitedMemory() { allocation_hook::gInputsRunning.fetch_sub(1); }
}  // namespace lustrovia::fuzz
