#include "render/core/frame_blocks.h"

namespace lustrovia {

namespace {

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
  for (size_t i = 0; i < count_; ++i) ::operator delete(held_[i].block);
  count_ = 0;
}

void* AcquireBlock(size_t bytes) {
  if (bytes >= kRecycledBlockBytes && tCurrent) {
    if (void* block = tCurrent->Take(bytes)) return block;
  }
  return ::operator new(bytes);
}

void ReleaseBlock(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= kRecycledBlockBytes && tCurrent && tCurrent->Keep(block, bytes)) return;
  ::operator delete(block);
}

}  // namespace lustrovia
