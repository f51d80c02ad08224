#include "render/core/frame_blocks.h"

#include <exception>
#include <mutex>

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

// The process's spare blocks, taken by size, oldest first in the list. When a block would pass
// the limit or find no free entry, the oldest go to make room: after a change of size (another
// resolution, another layer) the sizes asked for are the ones released last.
class SpareBlocks {
 public:
  ~SpareBlocks() { Trim(0); }

  void* Take(size_t bytes) noexcept {
    std::lock_guard lock(mutex_);
    for (size_t i = count_; i-- > 0;) {
      if (entries_[i].bytes != bytes) continue;
      void* block = entries_[i].block;
      RemoveAt(i);
      return block;
    }
    return nullptr;
  }

  // False when the block alone is over the limit: the caller frees it.
  bool Keep(void* block, size_t bytes) noexcept {
    Entry gone[kEntries];
    size_t goneCount = 0;
    {
      std::lock_guard lock(mutex_);
      if (bytes > limit_) return false;
      while (count_ == kEntries || bytes > limit_ - bytes_) {
        gone[goneCount++] = entries_[0];
        RemoveAt(0);
      }
      entries_[count_++] = Entry{block, bytes};
      bytes_ += bytes;
    }
    FreeEntries(gone, goneCount);
    return true;
  }

  size_t Bytes() noexcept {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

  void SetLimit(size_t bytes) noexcept {
    {
      std::lock_guard lock(mutex_);
      limit_ = bytes;
    }
    Trim(bytes);
  }

  // Frees the oldest blocks until at most `bytes` are spare.
  void Trim(size_t bytes) noexcept {
    Entry gone[kEntries];
    size_t goneCount = 0;
    {
      std::lock_guard lock(mutex_);
      while (bytes_ > bytes) {
        gone[goneCount++] = entries_[0];
        RemoveAt(0);
      }
    }
    FreeEntries(gone, goneCount);
  }

 private:
  struct Entry {
    void* block;
    size_t bytes;
  };
  static constexpr size_t kEntries = 64;

  void RemoveAt(size_t i) noexcept {
    bytes_ -= entries_[i].bytes;
    for (; i + 1 < count_; ++i) entries_[i] = entries_[i + 1];
    --count_;
  }

  // Outside the lock: giving pages back to the system can take a while.
  static void FreeEntries(const Entry* entries, size_t count) noexcept {
    for (size_t i = 0; i < count; ++i) FreeBlock(entries[i].block, entries[i].bytes);
  }

  std::mutex mutex_;
  Entry entries_[kEntries] = {};
  size_t count_ = 0;
  size_t bytes_ = 0;
  size_t limit_ = kSpareBlockBytes;
};

SpareBlocks gSpare;

// A block the frame has finished with: kept spare, or freed when that would pass the limit.
void Retire(void* block, size_t bytes) noexcept {
  if (!gSpare.Keep(block, bytes)) FreeBlock(block, bytes);
}

// The innermost scope open on this thread; worker threads never open one, so what they
// release goes straight back to the heap.
thread_local FrameBlocks* tCurrent = nullptr;

}  // namespace

FrameBlocks::FrameBlocks() : outer_(tCurrent), exceptionsAtOpen_(std::uncaught_exceptions()) {
  tCurrent = this;
}

FrameBlocks::~FrameBlocks() {
  if (std::uncaught_exceptions() > exceptionsAtOpen_) {
    // The frame failed: nothing of it is kept, nor anything spare.
    for (size_t i = 0; i < count_; ++i) FreeBlock(held_[i].block, held_[i].bytes);
    count_ = 0;
    gSpare.Trim(0);
  } else {
    ReturnAll();
  }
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
  for (size_t i = 0; i < count_; ++i) Retire(held_[i].block, held_[i].bytes);
  count_ = 0;
}

void* AcquireBlock(size_t bytes) {
  if (bytes < kRecycledBlockBytes) return FreshBlock(bytes);
  if (tCurrent) {
    if (void* block = tCurrent->Take(bytes)) return block;
  }
  if (void* block = gSpare.Take(bytes)) return block;
  try {
    return FreshBlock(bytes);
  } catch (const std::bad_alloc&) {
    // The spare blocks may be what the system is short of.
    if (gSpare.Bytes() == 0) throw;
    gSpare.Trim(0);
  }
  return FreshBlock(bytes);
}

void ReturnHeldBlocks() noexcept {
  if (tCurrent) tCurrent->ReturnAll();
}

void ReleaseBlock(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kRecycledBlockBytes) {
    FreeBlock(block, bytes);
  } else if (!tCurrent || !tCurrent->Keep(block, bytes)) {
    Retire(block, bytes);
  }
}

size_t SpareBlockBytes() noexcept { return gSpare.Bytes(); }

void SetSpareBlockLimit(size_t bytes) noexcept { gSpare.SetLimit(bytes); }

}  // namespace lustrovia
