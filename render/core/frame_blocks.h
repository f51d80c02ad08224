// Storage for the render core's float buffers. A frame makes and drops a few dozen planes of
// the same few sizes; fresh memory for each costs a page fault and a kernel-zeroed page per
// 4 KiB, all on the rendering thread. A FrameBlocks scope, open on the thread that renders a
// frame, keeps the large blocks that thread releases and hands each back to the next request of
// the same size, so the pages stay mapped for the frame's length. Everything it holds is
// returned when the scope closes.
//
// What a scope returns, and what threads without one release, goes to the process's spare
// blocks, up to kSpareBlockBytes: a host renders frame after frame, often several at once, and
// the next frame (on any thread) asks for the same few sizes again. Without them every frame
// would fault in and zero its pages afresh, and the unmapping of the last frame's would stall
// the page faults of every frame rendering beside it. Spare blocks belong to no frame. A frame
// that fails (its scope closes while an exception leaves it) frees what it held and every spare
// block, and a fresh block the system refuses is asked for once more after the spare blocks
// are freed, so that keeping them never makes a frame fail.
//
// BlockAllocator never value-initialises its elements: a buffer's contents are whatever its
// creator writes, and the creator writes every value (filled on creation, or by the stage that
// produces it).
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace lustrovia {

// A block of at least this many bytes goes through the open scope and the spare blocks;
// smaller ones come from the C library's heap, which keeps them mapped anyway.
inline constexpr size_t kRecycledBlockBytes = size_t{1} << 20;
// A block of at least this size starts on a boundary of it and asks for the kernel's huge pages
// for its whole huge pages, where there are any.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;
// The most the process keeps in spare blocks between frames: a 4K frame's blocks twice over,
// a 1080p frame's about eight times.
inline constexpr size_t kSpareBlockBytes = size_t{1} << 30;

// Raises std::bad_alloc when the memory cannot be had.
void* AcquireBlock(size_t bytes);
void ReleaseBlock(void* block, size_t bytes) noexcept;

// Hands every block the thread's open scope holds to the spare blocks now (or back to the heap
// beyond their limit), for a frame that has just released more buffers than its next stages
// will ask for: kept by the scope, they would count in its peak memory until a request of
// another size returned them.
void ReturnHeldBlocks() noexcept;

// The spare blocks: their bytes now, and the limit on them (kSpareBlockBytes unless set).
// Setting the limit frees the spare blocks beyond it; 0 keeps none, so that every block is
// made fresh and freed when released, as a measurement of one frame's own memory needs.
size_t SpareBlockBytes() noexcept;
void SetSpareBlockLimit(size_t bytes) noexcept;

class FrameBlocks {
 public:
  FrameBlocks();
  ~FrameBlocks();
  FrameBlocks(const FrameBlocks&) = delete;
  FrameBlocks& operator=(const FrameBlocks&) = delete;

  // The blocks kept now, and their bytes.
  size_t HeldBlocks() const { return count_; }
  size_t HeldBytes() const;

 private:
  friend void* AcquireBlock(size_t bytes);
  friend void ReleaseBlock(void* block, size_t bytes) noexcept;
  friend void ReturnHeldBlocks() noexcept;

// The spare blocks: their bytes now, and the limit on them (kSpareBlockBytes unless set).
// Setting the limit frees the spare blocks beyond it; 0 keeps none, so that every block is
// made fresh and freed when released, as a measurement of one frame's own memory needs.
size_t SpareBlockBytes() noexcept;
void SetSpareBlockLimit(size_t bytes) noexcept;

  struct Held {
    void* block;
    size_t bytes;
  };
  static constexpr size_t kMaxHeld = 24;

  void* Take(size_t bytes);
  bool Keep(void* block, size_t bytes);
  void ReturnAll();

  Held held_[kMaxHeld] = {};
  size_t count_ = 0;
  FrameBlocks* outer_ = nullptr;
  int exceptionsAtOpen_ = 0;
};

template <class T>
struct BlockAllocator {
  using value_type = T;

  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AcquireBlock(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { ReleaseBlock(p, n * sizeof(T)); }

  // Default-initialisation: a float is left as the memory holds it.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const BlockAllocator<U>&) const noexcept {
    return true;
  }
};

// A float buffer from BlockAllocator; FloatValues(n) leaves its n values unwritten.
using FloatValues = std::vector<float, BlockAllocator<float>>;

}  // namespace lustrovia
