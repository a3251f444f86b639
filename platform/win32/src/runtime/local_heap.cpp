// The local heap. Blocks are tracked so that freeing one twice, or freeing what the heap never
// gave out, fails with ERROR_INVALID_HANDLE instead of corrupting memory, and so that tests can
// count blocks a routine leaked.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "faults.h"
#include "runtime/local_heap.h"
#include "kernel/immortal.h"
#include "win32ext.h"

namespace {

struct Heap {
  std::mutex mutex;
  std::unordered_set<void*> blocks;
};

Heap& heap() {
  static win32::kernel::Immortal<Heap> instance;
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
  h.blocks.insert(block);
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

long win32ext::local_blocks_outstanding() {
  Heap& h = heap();
  std::lock_guard guard(h.mutex);
  return static_cast<long>(h.blocks.size());
}
