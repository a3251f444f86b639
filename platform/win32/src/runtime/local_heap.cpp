// The local heap. Blocks are tracked, with the size each was asked for, so that freeing one twice,
// or freeing what the heap never gave out, fails with ERROR_INVALID_HANDLE instead of corrupting
// memory, so that LocalSize can answer, and so that tests can count blocks a routine leaked.
//
// Blocks are handed from thread to thread (the read worker allocates, the owner's thread frees),
// so the tracking has no global lock: the set of live blocks is split into shards by address,
// each an open-addressing table under its own lock, which allocates nothing per block.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "faults.h"
#include "kernel/immortal.h"
#include "runtime/local_heap.h"
#include "win32ext.h"

namespace {

// The live blocks of one shard: linear probing, with tombstones for erased entries; rebuilt,
// sized for the live blocks, when more than half its cells are taken.
class BlockSet {
 public:
  void insert(void* block, SIZE_T bytes) {
    if ((used_ + 1) * 2 > cells_.size()) {
      std::size_t size = 64;
      while (size < (live_ + 1) * 4)
        size *= 2;
      rebuild(size);
    }
    ++live_;
    for (std::size_t i = start(block);; i = (i + 1) & (cells_.size() - 1)) {
      if (cells_[i].block == nullptr || cells_[i].block == tombstone()) {
        if (cells_[i].block == nullptr)
          ++used_;
        cells_[i] = Cell{block, bytes};
        return;
      }
    }
  }
  bool erase(void* block) {
    Cell* cell = find_cell(block);
    if (cell == nullptr)
      return false;
    cell->block = tombstone();
    --live_;
    return true;
  }
  std::size_t live() const { return live_; }
  std::optional<SIZE_T> size_of(void* block) {
    Cell* cell = find_cell(block);
    return cell != nullptr ? std::optional<SIZE_T>(cell->size) : std::nullopt;
  }

 private:
  struct Cell {
    void* block = nullptr;  // nullptr: never used; tombstone(): erased
    SIZE_T size = 0;
  };

  Cell* find_cell(void* block) {
    for (std::size_t i = start(block);; i = (i + 1) & (cells_.size() - 1)) {
      if (cells_[i].block == nullptr)
        return nullptr;
      if (cells_[i].block == block)
        return &cells_[i];
    }
  }
  static void* tombstone() { return reinterpret_cast<void*>(std::uintptr_t{1}); }
  std::size_t start(void* block) const {
    const auto key = reinterpret_cast<std::uintptr_t>(block) >> 4;
    return static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> 20) & (cells_.size() - 1);
  }
  void rebuild(std::size_t size) {
    std::vector<Cell> old(size);
    old.swap(cells_);
    used_ = 0;
    live_ = 0;
    for (const Cell& cell : old) {
      if (cell.block != nullptr && cell.block != tombstone())
        insert(cell.block, cell.size);
    }
  }

  std::vector<Cell> cells_ = std::vector<Cell>(64);
  std::size_t used_ = 0;  // cells not empty: live blocks and tombstones
  std::size_t live_ = 0;
};

constexpr std::size_t kShards = 64;

struct alignas(64) Shard {
  std::mutex mutex;
  BlockSet blocks;
};

struct Heap {
  std::array<Shard, kShards> shards;
};

Heap& heap() {
  static win32::kernel::Immortal<Heap> instance;
  return instance.get();
}

Shard& shard_of(void* block) {
  const auto key = reinterpret_cast<std::uintptr_t>(block) >> 4;
  return heap().shards[(key * 0x9E3779B97F4A7C15ull) >> 58];
}

}  // namespace

HLOCAL win32::runtime::allocate_local(UINT flags, SIZE_T bytes) {
  // A block of no bytes is still a distinct block that LocalFree takes back.
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  void* block = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Shard& shard = shard_of(block);
  std::lock_guard guard(shard.mutex);
  shard.blocks.insert(block, bytes);
  return block;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  DWORD error = ERROR_SUCCESS;
  if (win32::faults::any_armed() && win32::faults::take("LocalAlloc", &error)) {
    SetLastError(error);
    return nullptr;
  }
  if ((uFlags & ~LPTR) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // only fixed blocks: moveable ones need LocalLock
    return nullptr;
  }
  return win32::runtime::allocate_local(uFlags, uBytes);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (hMem == nullptr)
    return nullptr;
  {
    Shard& shard = shard_of(hMem);
    std::lock_guard guard(shard.mutex);
    if (!shard.blocks.erase(hMem)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
  }
  std::free(hMem);
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  Shard& shard = shard_of(hMem);
  std::lock_guard guard(shard.mutex);
  const auto size = shard.blocks.size_of(hMem);
  if (!size) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return *size;
}

// Counted shard by shard: a count of its own would be one more cache line that every
// allocation and every free, on whichever thread, writes.
long win32ext::local_blocks_outstanding() {
  long live = 0;
  for (Shard& shard : heap().shards) {
    std::lock_guard guard(shard.mutex);
    live += static_cast<long>(shard.blocks.live());
  }
  return live;
}
