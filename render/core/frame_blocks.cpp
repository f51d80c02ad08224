#include "render/core/frame_blocks.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lustrovia {

namespace {

// Blocks of at least one huge page start on a huge-page boundary, and the kernel is asked to
// back their whole huge pages with huge pages: a fresh 4 KiB page costs a fault and a zeroing
// each, a huge page one fault for 512 of them, several times faster per byte. The size is not
// rounded up, so the part past the last whole huge page takes ordinary pages and no memory is
// wasted.
constexpr size_t kHugePage = kHugePageBytes;

void* FreshBlock(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  void* block = ::operator new(bytes, std::align_val_t(kHugePage));
#if defined(__linux__)
  // Only advice: without huge pages the block works the same.
  madvise(block, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeBlock(void* block, size_t bytes) noexcept {
  if (bytes < kHugePage) {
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
    if (held_[i].bytes != bytes) continue;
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

void ReturnHeldBlocks() noexcept {
  if (tCurrent) tCurrent->ReturnAll();
}

void ReleaseBlock(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= kRecycledBlockBytes && tCurrent && tCurrent->Keep(block, bytes)) return;
  FreeBlock(block, bytes);
}

}  // namespace lustrovia
