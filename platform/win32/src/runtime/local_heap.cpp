// The local heap. Every block is known to the heap, with the size it was asked for, so that
// freeing one twice, or freeing what the heap never gave out, fails with ERROR_INVALID_HANDLE
// instead of corrupting memory, so that LocalSize can answer, and so that tests can count blocks
// a routine leaked.
//
// Blocks are handed from thread to thread (the read worker allocates, the owner's thread frees),
// so nothing global or locked lies on a block's way. Blocks up to 64 KiB come from slabs: 1 MiB
// regions, aligned to their size, each carved into blocks of one size class and owned by one
// thread's heap. A block's bookkeeping (live or free, the size asked for, its link in a free
// list) sits in a 16-byte header just before it, on lines the block's users touch anyway. A
// pointer is a block when its region is in the table of slabs (looked up, never dereferenced, for
// a pointer that is not) and it lies exactly on a block the slab has given out. The owning thread
// takes and gives back blocks through a list only it touches; a block freed on another thread
// goes onto its slab's list of blocks freed elsewhere, which the owner takes whole when its own
// list runs dry. A thread's heap outlives the thread and is handed on to a later one, so the
// slabs (never given back to the system) are bounded by what was live at once. Larger blocks come
// from malloc and are tracked in a set split into shards by address, each under its own lock.
#include <windows.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "faults.h"
#include "immortal.h"
#include "runtime/local_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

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
  static win32::Immortal<Heap> instance;
  return instance.get();
}

Shard& shard_of(void* block) {
  const auto key = reinterpret_cast<std::uintptr_t>(block) >> 4;
  return heap().shards[(key * 0x9E3779B97F4A7C15ull) >> 58];
}

// AddressSanitizer cannot see into the slabs: the heap tells it which bytes are a live block's,
// so a use after free, or past the size asked for, is still reported.
#if defined(__SANITIZE_ADDRESS__)
void poison(void* at, std::size_t bytes) {
  ASAN_POISON_MEMORY_REGION(at, bytes);
}
void unpoison(void* at, std::size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
}
#else
void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

// ---- Slabs -------------------------------------------------------------------------------------

constexpr std::size_t kSlabBytes = std::size_t{1} << 20;
constexpr std::size_t kHeaderBytes = 16;
// Size classes of blocks with their header: 16 to 128 bytes in steps of 16, then four to each
// doubling, up to 64 KiB.
constexpr std::size_t kClasses = 44;
constexpr std::size_t kLargestClass = 65536;

constexpr std::size_t class_of(std::size_t total) {
  if (total <= 128)
    return (total + 15) / 16 - 1;
  const auto width = static_cast<std::size_t>(std::bit_width(total - 1));
  const std::size_t base = std::size_t{1} << (width - 1);
  return 8 + (width - 8) * 4 + (total - 1 - base) / (base / 4);
}

constexpr std::size_t class_bytes(std::size_t index) {
  if (index < 8)
    return (index + 1) * 16;
  const std::size_t width = 8 + (index - 8) / 4;
  const std::size_t base = std::size_t{1} << (width - 1);
  return base + ((index - 8) % 4 + 1) * (base / 4);
}

static_assert(class_of(16) == 0 && class_bytes(0) == 16);
static_assert(class_of(129) == 8 && class_bytes(8) == 160);
static_assert(class_of(2049 + kHeaderBytes) == 24 && class_bytes(24) == 2560);
static_assert(class_of(kLargestClass) == kClasses - 1 &&
              class_bytes(kClasses - 1) == kLargestClass);

constexpr std::uint32_t kFree = 0;
constexpr std::uint32_t kLive = 1;
constexpr std::uint32_t kNoBlock = 0;  // list links are a block's index plus one

struct BlockHeader {
  std::uint32_t state;  // kFree or kLive, only through atomic_ref
  std::uint32_t next;   // the next block of the free list it is on
  std::uint64_t bytes;  // what LocalAlloc was asked for
};
static_assert(sizeof(BlockHeader) == kHeaderBytes);

struct ThreadHeap;

struct Slab {
  static constexpr std::size_t kBlocksAt = 256;

  // Constant once the slab is made.
  ThreadHeap* heap = nullptr;
  std::uint32_t stride = 0;  // a block with its header
  std::uint32_t count = 0;
  // Blocks carved so far: those at and past it were never given out. Written by the owner while
  // the slab is new, read by every LocalFree of its blocks.
  alignas(64) std::atomic<std::uint32_t> carved{0};
  // The owner's free blocks; only the owner touches it.
  alignas(64) std::uint32_t own_free = kNoBlock;
  // Blocks freed on other threads, taken whole by the owner; and how many ever were.
  alignas(64) std::atomic<std::uint32_t> freed_elsewhere{kNoBlock};
  std::atomic<std::uint64_t> freed_elsewhere_count{0};

  char* block(std::uint32_t index) {
    return reinterpret_cast<char*>(this) + kBlocksAt + std::size_t{index} * stride;
  }
  BlockHeader& header(std::uint32_t index) { return *reinterpret_cast<BlockHeader*>(block(index)); }
  std::size_t payload() const { return stride - kHeaderBytes; }

  // A free block for the owner, or kNoBlock.
  std::uint32_t take();
  bool has_free() const {
    return own_free != kNoBlock || freed_elsewhere.load(std::memory_order_relaxed) != kNoBlock ||
           carved.load(std::memory_order_relaxed) < count;
  }
};
static_assert(sizeof(Slab) <= Slab::kBlocksAt);

std::uint32_t Slab::take() {
  if (own_free == kNoBlock)
    own_free = freed_elsewhere.exchange(kNoBlock, std::memory_order_acquire);
  if (own_free != kNoBlock) {
    const std::uint32_t index = own_free - 1;
    own_free = header(index).next;
    return index;
  }
  const std::uint32_t index = carved.load(std::memory_order_relaxed);
  if (index == count)
    return kNoBlock;
  unpoison(block(index), kHeaderBytes);
  std::atomic_ref<std::uint32_t>(header(index).state).store(kFree, std::memory_order_relaxed);
  carved.store(index + 1, std::memory_order_release);
  return index;
}

// The slabs' addresses, to tell a block from anything else: open addressing, filled once and
// never emptied (slabs are never given back).
constexpr std::size_t kSlabSlots = 16384;  // room for 12 GiB of slabs; past it, malloc serves
constinit std::array<std::atomic<std::uintptr_t>, kSlabSlots> g_slabs{};
constinit std::atomic<std::size_t> g_slab_count{0};

std::size_t slab_slot(std::uintptr_t base) {
  return static_cast<std::size_t>(((base >> 20) * 0x9E3779B97F4A7C15ull) >> 50);
}

bool is_slab(std::uintptr_t base) {
  for (std::size_t i = slab_slot(base);; i = (i + 1) % kSlabSlots) {
    const std::uintptr_t slot = g_slabs[i].load(std::memory_order_acquire);
    if (slot == base)
      return true;
    if (slot == 0)
      return false;
  }
}

void add_slab(std::uintptr_t base) {
  for (std::size_t i = slab_slot(base);; i = (i + 1) % kSlabSlots) {
    std::uintptr_t empty = 0;
    if (g_slabs[i].compare_exchange_strong(empty, base, std::memory_order_release))
      return;
  }
}

// ---- Thread heaps ------------------------------------------------------------------------------

struct ThreadHeap {
  std::array<Slab*, kClasses> current{};
  std::array<std::vector<Slab*>, kClasses> slabs;
  // Blocks given out and taken back by the owner; a count of all blocks reads them.
  std::atomic<std::uint64_t> allocated{0};
  std::atomic<std::uint64_t> freed_here{0};
  std::atomic<bool> in_use{true};
  ThreadHeap* next = nullptr;  // constant once in the list

  // A slab of the class with a free block, made if need be; null when none can be had.
  Slab* slab_with_room(std::size_t index);
};

struct Heaps {
  std::atomic<ThreadHeap*> head{nullptr};
};

Heaps& heaps() {
  static win32::Immortal<Heaps> instance;
  return instance.get();
}

ThreadHeap* claim_heap() {
  Heaps& all = heaps();
  for (ThreadHeap* heap = all.head.load(std::memory_order_acquire); heap != nullptr;
       heap = heap->next) {
    bool idle = false;
    if (!heap->in_use.load(std::memory_order_relaxed) &&
        heap->in_use.compare_exchange_strong(idle, true, std::memory_order_acquire))
      return heap;
  }
  auto* heap = new ThreadHeap;
  heap->next = all.head.load(std::memory_order_relaxed);
  while (!all.head.compare_exchange_weak(heap->next, heap, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
  return heap;
}

// The calling thread's heap, handed on when the thread ends.
struct HeapOfThread {
  ThreadHeap* heap = nullptr;
  HeapOfThread() = default;
  HeapOfThread(const HeapOfThread&) = delete;
  HeapOfThread& operator=(const HeapOfThread&) = delete;
  // A free later in the thread's end (another thread-local's destructor) then goes the way of
  // a free on another thread: the heap may already be someone else's.
  ~HeapOfThread() {
    if (heap != nullptr)
      std::exchange(heap, nullptr)->in_use.store(false, std::memory_order_release);
  }
};
thread_local HeapOfThread t_heap;

ThreadHeap* this_thread_heap() {
  if (t_heap.heap == nullptr)
    t_heap.heap = claim_heap();
  return t_heap.heap;
}

Slab* ThreadHeap::slab_with_room(std::size_t index) {
  for (Slab* slab : slabs[index]) {
    if (slab->has_free())
      return current[index] = slab;
  }
  if (g_slab_count.fetch_add(1, std::memory_order_relaxed) >= kSlabSlots * 3 / 4) {
    g_slab_count.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  void* memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
  if (memory == nullptr) {
    g_slab_count.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  auto* slab = ::new (memory) Slab;
  slab->heap = this;
  slab->stride = static_cast<std::uint32_t>(class_bytes(index));
  slab->count = static_cast<std::uint32_t>((kSlabBytes - Slab::kBlocksAt) / slab->stride);
  poison(slab->block(0), std::size_t{slab->count} * slab->stride);
  slabs[index].push_back(slab);
  add_slab(reinterpret_cast<std::uintptr_t>(memory));
  return current[index] = slab;
}

// A block from the calling thread's slabs, or null when no slab can be had (malloc serves then).
void* allocate_small(SIZE_T bytes, bool zero) {
  const std::size_t index = class_of(bytes + kHeaderBytes);
  ThreadHeap* heap = this_thread_heap();
  Slab* slab = heap->current[index];
  std::uint32_t block = slab != nullptr ? slab->take() : kNoBlock;
  if (block == kNoBlock) {
    slab = heap->slab_with_room(index);
    if (slab == nullptr)
      return nullptr;
    block = slab->take();
  }
  BlockHeader& header = slab->header(block);
  header.bytes = bytes;
  std::atomic_ref<std::uint32_t>(header.state).store(kLive, std::memory_order_release);
  heap->allocated.store(heap->allocated.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
  char* user = slab->block(block) + kHeaderBytes;
  unpoison(user, bytes);
  if (zero)
    std::memset(user, 0, bytes);
  return user;
}

enum class Lookup {
  kNotInSlab,  // no slab holds it: a block from malloc, or anything else
  kBlock,      // a block a slab has given out (live or freed since)
  kNotABlock,  // in a slab, but not a block it has given out
};

Lookup find_small(void* pointer, Slab** slab, std::uint32_t* index) {
  const auto address = reinterpret_cast<std::uintptr_t>(pointer);
  const std::uintptr_t base = address & ~(kSlabBytes - 1);
  if (!is_slab(base))
    return Lookup::kNotInSlab;
  *slab = reinterpret_cast<Slab*>(base);
  const std::uintptr_t first = base + Slab::kBlocksAt + kHeaderBytes;
  if (address < first || (address - first) % (*slab)->stride != 0)
    return Lookup::kNotABlock;
  *index = static_cast<std::uint32_t>((address - first) / (*slab)->stride);
  if (*index >= (*slab)->carved.load(std::memory_order_acquire))
    return Lookup::kNotABlock;
  return Lookup::kBlock;
}

// kBlock once the block is back; kNotABlock for one that is not live (freed already).
Lookup free_small(void* pointer) {
  Slab* slab = nullptr;
  std::uint32_t index = 0;
  if (const Lookup found = find_small(pointer, &slab, &index); found != Lookup::kBlock)
    return found;
  BlockHeader& header = slab->header(index);
  std::uint32_t live = kLive;
  if (!std::atomic_ref<std::uint32_t>(header.state)
           .compare_exchange_strong(live, kFree, std::memory_order_acq_rel))
    return Lookup::kNotABlock;
  poison(pointer, slab->payload());
  ThreadHeap* heap = t_heap.heap;
  if (slab->heap == heap) {
    header.next = slab->own_free;
    slab->own_free = index + 1;
    heap->freed_here.store(heap->freed_here.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
    return Lookup::kBlock;
  }
  header.next = slab->freed_elsewhere.load(std::memory_order_relaxed);
  while (!slab->freed_elsewhere.compare_exchange_weak(
      header.next, index + 1, std::memory_order_release, std::memory_order_relaxed)) {
  }
  slab->freed_elsewhere_count.fetch_add(1, std::memory_order_relaxed);
  return Lookup::kBlock;
}

}  // namespace

HLOCAL win32::runtime::allocate_local(UINT flags, SIZE_T bytes) {
  const bool zero = (flags & LMEM_ZEROINIT) != 0;
  if (bytes <= kLargestClass - kHeaderBytes) {
    if (void* block = allocate_small(bytes, zero))
      return block;
  }
  // A block of no bytes is still a distinct block that LocalFree takes back.
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  void* block = zero ? std::calloc(1, size) : std::malloc(size);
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
  switch (free_small(hMem)) {
    case Lookup::kBlock:
      return nullptr;
    case Lookup::kNotABlock:
      SetLastError(ERROR_INVALID_HANDLE);
      return hMem;
    case Lookup::kNotInSlab:
      break;
  }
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
  Slab* slab = nullptr;
  std::uint32_t index = 0;
  switch (find_small(hMem, &slab, &index)) {
    case Lookup::kBlock: {
      BlockHeader& header = slab->header(index);
      if (std::atomic_ref<std::uint32_t>(header.state).load(std::memory_order_acquire) == kLive)
        return static_cast<SIZE_T>(header.bytes);
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    case Lookup::kNotABlock:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    case Lookup::kNotInSlab:
      break;
  }
  Shard& shard = shard_of(hMem);
  std::lock_guard guard(shard.mutex);
  const auto size = shard.blocks.size_of(hMem);
  if (!size) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return *size;
}

// Counted heap by heap and slab by slab: a count of its own would be one more cache line that
// every allocation and every free, on whichever thread, writes. Exact while no block changes
// hands.
long win32::runtime::local_blocks_live() {
  long live = 0;
  for (Shard& shard : heap().shards) {
    std::lock_guard guard(shard.mutex);
    live += static_cast<long>(shard.blocks.live());
  }
  for (ThreadHeap* thread_heap = heaps().head.load(std::memory_order_acquire);
       thread_heap != nullptr; thread_heap = thread_heap->next) {
    live += static_cast<long>(thread_heap->allocated.load(std::memory_order_relaxed) -
                              thread_heap->freed_here.load(std::memory_order_relaxed));
  }
  for (const auto& slot : g_slabs) {
    if (const std::uintptr_t base = slot.load(std::memory_order_acquire); base != 0) {
      live -= static_cast<long>(
          reinterpret_cast<Slab*>(base)->freed_elsewhere_count.load(std::memory_order_relaxed));
    }
  }
  return live;
}
