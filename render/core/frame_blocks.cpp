#include "render/core/frame_blocks.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lustrovia {

namespace {

// Blocks of at least one huge page start on a huge-page boundary and fill whole huge pages, and
// the kernel is asked to back them with huge pages: a fresh 4 KiB page costs a fault and a
// zeroing each, a huge page one fault for 512 of them, several times faster per byte.
constexpr size_t kHugePage = kHugePageBytes;

size_t HugeSpan(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

void* FreshBlock(size_t bytes) {
  if (bytes < kHugePage || bytes > static_cast<size_t>(-1) - kHugePage) {
    return ::operator new(bytes);
  }
  const size_t span = HugeSpan(bytes);
  void* block = ::operator new(span, std::align_val_t(kHugePage));
#if defined(__linux__)
  // Only advice: without huge pages the block works the same.
  madvise(block, span, MADV_HUGEPAGE);
#endif
  return block;
}

// Whether a block made for `held` bytes serves a request for `bytes`: the same size, or the
// same whole huge pages.
bool SameStorage(size_t held, size_t bytes) {
  if (held == bytes) return true;
  const bool huge = held >= kHugePage && bytes >= kHugePage &&
                    held <= static_cast<size_t>(-1) - kHugePage &&
                    bytes <= static_cast<size_t>(-1) - kHugePage;
  return huge && HugeSpan(held) == HugeSpan(bytes);
}

void FreeBlock(void* block, size_t bytes) noexcept {
  if (bytes < kHugePage || bytes > static_cast<size_t>(-1) - kHugePage) {
    ::operator delete(block);
  } else {
    ::operator delete(block, std::align_val_t(kHugePage));
  }
}

// The innermost scope open on this thread; worker threads never open one, so what they
// release goes straight back to the heap.
thread_local FrameBlocks* tCurrent = nullptr;

}  // namespace

FrameBlocks::FrameBlocks() : outer_(tCurrent) { tCurrent = this; }

FrameBlocks::~FrameBlocks() {
  ReturnAll();
  tCurrent = outer_;
}

size_t FrameBlocks::HeldBytes() const {
  size_t total = 0;
  for (size_t i = 0; i < count_; ++i) total += held_[i].bytes;
  return total;
}

void* FrameBlocks::Take(size_t bytes) {
  for (size_t i = 0; i < count_; ++i) {
    if (!SameStorage(held_[i].bytes, bytes)) continue;
    void* block = held_[i].block;
    held_[i] = held_[--count_];
    return block;
  }
  // No block fits: the held ones would have been freed already without the scope, so they go
  // now, before the new block is taken, and the frame's peak memory stays what it was.
  ReturnAll();
  return nullptr;
}

bool FrameBlocks::Keep(void* block, size_t bytes) {
  if (count_ == kMaxHeld) return false;
  held_[count_++] = Held{block, bytes};
  return true;
}

void FrameBlocks::ReturnAll() {
  for (size_t i = 0; i < count_; ++i) FreeBlock(held_[i].block, held_[i].bytes);
  count_ = 0;
}

void* AcquireBlock(size_t bytes) {
  if (bytes >= kRecycledBlockBytes && tCurrent) {
    if (void* block = tCurrent->Take(bytes)) return block;
  }
  return FreshBlock(bytes);
}

void ReleaseBlock(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= kRecycledBlockBytes && tCurrent && tCurrent->Keep(block, bytes)) return;
  FreeBlock(block, bytes);
}

}  // namespace lustrovia
