// The local heap: blocks from calloc (malloc without LMEM_ZEROINIT), each known to the heap with
// the size it was asked for, so that freeing one twice, or freeing what the heap never gave out,
// fails with ERROR_INVALID_HANDLE instead of corrupting memory, so that LocalSize can answer, and
// so that tests can count the blocks a routine leaked. The live blocks are a map under one mutex;
// blocks go from thread to thread (the read worker allocates, the owner's thread frees), and any
// thread may take or give one back.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "faults.h"
#include "immortal.h"
#include "runtime/local_heap.h"

namespace {

struct Heap {
  std::mutex mutex;
  std::unordered_map<void*, SIZE_T> blocks;  // live block -> the size asked for
};

Heap& heap() {
  static win32::Immortal<Heap> instance;
  return instance.get();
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
  Heap& h = heap();
  std::lock_guard guard(h.mutex);
  h.blocks.emplace(block, bytes);
  return block;
}

long win32::runtime::local_blocks_live() {
  Heap& h = heap();
  std::lock_guard guard(h.mutex);
  return static_cast<long>(h.blocks.size());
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
    Heap& h = heap();
    std::lock_guard guard(h.mutex);
    if (h.blocks.erase(hMem) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    }
  }
  std::free(hMem);
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  Heap& h = heap();
  std::lock_guard guard(h.mutex);
  auto found = h.blocks.find(hMem);
  if (found == h.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->second;
}
