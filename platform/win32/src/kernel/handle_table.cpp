// The process-wide table of handles (layout in kernel/handle_table.h): giving out, closing and
// counting handles, under the table's mutex; look-ups take none.
#include "kernel/handle_table.h"

#include <deque>
#include <mutex>

#include "immortal.h"
#include "kernel/object.h"

namespace win32::kernel {

namespace table_layout {

constinit std::array<std::atomic<Slot*>, kChunks> g_chunks{};

}  // namespace table_layout

namespace {

using namespace table_layout;

struct Table {
  std::mutex mutex;
  std::uint64_t fresh = 0;          // slots below this have been used
  std::deque<std::uint64_t> freed;  // closed slots, to be used again oldest first
};

Table& table() {
  static Immortal<Table> instance;
  return instance.get();
}

constinit std::atomic<long> g_live{0};

HANDLE encode(std::uint64_t index, std::uint32_t generation) {
  const std::uint64_t value =
      (static_cast<std::uint64_t>(generation) << 32) | ((index + kFirstIndex) << 2);
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

}  // namespace

HANDLE insert(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard guard(t.mutex);
  std::uint64_t index = 0;
  if (!t.freed.empty()) {
    index = t.freed.front();
    t.freed.pop_front();
  } else {
    if (t.fresh == kChunkSize * kChunks)
      return nullptr;  // four million handles open at once
    index = t.fresh++;
  }
  Slot* chunk = g_chunks[index / kChunkSize].load(std::memory_order_relaxed);
  if (chunk == nullptr) {
    chunk = new Slot[kChunkSize];  // never freed: look-ups read it without the lock
    g_chunks[index / kChunkSize].store(chunk, std::memory_order_release);
  }
  Slot& slot = chunk[index % kChunkSize];
  const std::uint32_t generation = slot.generation.load(std::memory_order_relaxed) + 1;
  slot.owner = std::move(object);
  slot.object.store(slot.owner.get(), std::memory_order_seq_cst);
  slot.generation.store(generation, std::memory_order_seq_cst);
  g_live.fetch_add(1, std::memory_order_relaxed);
  return encode(index, generation);
}

std::shared_ptr<Object> lookup(HANDLE handle) {
  ReadGuard guard;
  Object* object = resolve(handle);
  return object != nullptr ? object->shared_from_this() : nullptr;
}

}  // namespace win32::kernel

BOOL WINAPI CloseHandle(HANDLE hObject) {
  using namespace win32::kernel;
  using namespace win32::kernel::table_layout;
  std::shared_ptr<Object> object;
  std::uint32_t generation = 0;
  if (Slot* slot = decode(hObject, &generation)) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    if (slot->generation.load(std::memory_order_relaxed) == generation) {
      slot->generation.store(generation + 1, std::memory_order_seq_cst);
      slot->object.store(nullptr, std::memory_order_seq_cst);
      object = std::move(slot->owner);
      // A slot whose next generation would wrap is never used again.
      if (generation + 2 < kLastGeneration) {
        const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hObject));
        t.freed.push_back((value >> 2) - kFirstIndex);
      }
      g_live.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A thread blocked on the object holds it and keeps it alive; the handle is gone. Look-ups
  // still under way keep it until they end.
  object->on_close();
  retire(std::move(object));
  return TRUE;
}

long win32::kernel::handles_open() {
  return win32::kernel::g_live.load(std::memory_order_relaxed);
}
