// The process-wide table of handles: slots in a vector under one mutex, each holding the object
// its handle names. A handle's value holds the slot's index (above the small integers a caller
// might confuse with file descriptors, stepping by four as Win32's do) and, in its upper half,
// the slot's generation when it was given out. A closed slot is used again (oldest freed first)
// with the next generation, and retired for good before its generation would wrap, so no value
// is ever given out twice and a stale handle finds nothing.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "immortal.h"
#include "kernel/object.h"

namespace win32::kernel {

namespace {

constexpr std::uint64_t kFirstIndex = 0x400;  // the lowest handle value is 0x1000
constexpr std::uint32_t kLastGeneration = 0xFFFFFFFFu;
constexpr std::size_t kMostSlots = std::size_t{1} << 22;  // four million handles open at once

struct Slot {
  std::shared_ptr<Object> object;  // null while the slot is free
  std::uint32_t generation = 0;    // of the handle last given out for it
};

struct Table {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::deque<std::size_t> freed;  // closed slots, to be used again oldest first
  long open = 0;
};

Table& table() {
  static Immortal<Table> instance;
  return instance.get();
}

HANDLE encode(std::size_t index, std::uint32_t generation) {
  const std::uint64_t value =
      (static_cast<std::uint64_t>(generation) << 32) | ((index + kFirstIndex) << 2);
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// The live slot a handle names, or null; with the table's mutex held.
Slot* find(Table& t, HANDLE handle) {
  const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  const auto low = static_cast<std::uint32_t>(value);
  const auto generation = static_cast<std::uint32_t>(value >> 32);
  if ((low & 3) != 0 || (low >> 2) < kFirstIndex)
    return nullptr;
  const std::size_t index = (low >> 2) - kFirstIndex;
  if (index >= t.slots.size())
    return nullptr;
  Slot& slot = t.slots[index];
  return slot.object && slot.generation == generation ? &slot : nullptr;
}

}  // namespace

HANDLE insert(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard guard(t.mutex);
  std::size_t index = 0;
  if (!t.freed.empty()) {
    index = t.freed.front();
    t.freed.pop_front();
  } else {
    if (t.slots.size() == kMostSlots)
      return nullptr;
    index = t.slots.size();
    t.slots.emplace_back();
  }
  Slot& slot = t.slots[index];
  slot.object = std::move(object);
  ++slot.generation;
  ++t.open;
  return encode(index, slot.generation);
}

std::shared_ptr<Object> lookup(HANDLE handle) {
  Table& t = table();
  std::lock_guard guard(t.mutex);
  Slot* slot = find(t, handle);
  return slot != nullptr ? slot->object : nullptr;
}

bool lookup_all(std::span<const HANDLE> handles, std::span<std::shared_ptr<Object>> objects) {
  Table& t = table();
  std::lock_guard guard(t.mutex);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    Slot* slot = find(t, handles[i]);
    if (slot == nullptr)
      return false;
    objects[i] = slot->object;
  }
  return true;
}

long handles_open() {
  Table& t = table();
  std::lock_guard guard(t.mutex);
  return t.open;
}

}  // namespace win32::kernel

BOOL WINAPI CloseHandle(HANDLE hObject) {
  using namespace win32::kernel;
  std::shared_ptr<Object> object;
  {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    if (Slot* slot = find(t, hObject)) {
      object = std::move(slot->object);
      // A slot whose next generation would wrap is never used again.
      if (slot->generation != kLastGeneration)
        t.freed.push_back(static_cast<std::size_t>(slot - t.slots.data()));
      --t.open;
    }
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A thread blocked on the object, or a call still under way on it, holds it and keeps it
  // alive; the handle is gone.
  object->on_close();
  return TRUE;
}
