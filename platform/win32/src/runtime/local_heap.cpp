// The local heap: blocks from calloc (malloc without LMEM_ZEROINIT), each known to the heap with
// the size it was asked for, so that freeing one twice, or freeing what the heap never gave out,
// fails with ERROR_INVALID_HANDLE instead of corrupting memory, so that LocalSize can answer, and
// so that tests can count the blocks a routine leaked. Blocks go from thread to thread (the read
// worker allocates, the owner's thread frees), and any thread may take or give one back.
//
// The live blocks are maps split by address over shards, each under its own mutex, and a shard
// keeps the entries of blocks freed for the next blocks it takes: with one map under one lock,
// and an entry allocated on the allocating thread and freed on the freeing one at every block,
// a block handed between two threads cost 2.3 times calloc and free (win32_call_cost_bench);
// split and reused, 1.25 times.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "faults.h"
#include "immortal.h"
#include "runtime/local_heap.h"

namespace {

using Blocks = std::unordered_map<void*, SIZE_T>;  // live block -> the size asked for

struct Shard {
  // Entries of freed blocks kept for the next blocks the shard takes, at most this many.
  static constexpr std::size_t kSpareEntries = 64;

  std::mutex mutex;
  Blocks blocks;
  std::vector<Blocks::node_type> spare;
};

using Shards = std::array<Shard, 16>;

Shards& shards() {
  static win32::Immortal<Shards> instance;
  return instance.get();
}

// The thread allocating a block and the thread freeing another one rarely meet on a shard.
Shard& shard_of(const void* block) {
  // The low bits of a malloc'd address are alignment; these are the ones that vary.
  const auto bits = reinterpret_cast<std::uintptr_t>(block) >> 4;
  return shards()[(bits ^ (bits >> 4) ^ (bits >> 8)) % std::tuple_size_v<Shards>];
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
  if (shard.spare.empty()) {
    shard.blocks.emplace(block, bytes);
  } else {
    Blocks::node_type entry = std::move(shard.spare.back());
    shard.spare.pop_back();
    entry.key() = block;
    entry.mapped() = bytes;
    shard.blocks.insert(std::move(entry));
  }
  return block;
}

long win32::runtime::local_blocks_live() {
  long live = 0;
  for (Shard& shard : shards()) {
    std::lock_guard guard(shard.mutex);
    live += static_cast<long>(shard.blocks.size());
  }
  return live;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (auto fault = win32::faults::next("LocalAlloc")) {
    SetLastError(fault->code);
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
    Blocks::node_type entry = shard.blocks.extract(hMem);
    if (entry.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
    if (shard.spare.size() < Shard::kSpareEntries)
      shard.spare.push_back(std::move(entry));
  }
  std::free(hMem);
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  Shard& shard = shard_of(hMem);
  std::lock_guard guard(shard.mutex);
  auto found = shard.blocks.find(hMem);
  if (found == shard.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->second;
}
