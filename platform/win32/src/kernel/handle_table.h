// The handle table's layout, for the look-up that every call with a handle makes inline: slots
// in chunks that are made on demand and never freed, so a look-up can read any slot a handle's
// value names without a lock. A handle's value holds the slot's index (above the small integers a
// caller might confuse with file descriptors, stepping by four as Win32's do) and, in its upper
// half, the slot's generation when it was given out. Generations are odd while a slot is live
// and even once it is closed; a slot is used again (oldest freed first) with the next odd
// generation, and retired for good before its generation would wrap, so no value is ever given
// out twice. Private to the kernel part; everyone else uses object.h.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace win32::kernel {

class Object;

namespace table_layout {

inline constexpr std::uint64_t kChunkSize = 4096;
inline constexpr std::uint64_t kChunks = 1024;
inline constexpr std::uint64_t kFirstIndex = 0x400;  // the lowest handle value is 0x1000
inline constexpr std::uint32_t kLastGeneration = 0xFFFFFFFFu;

struct Slot {
  // Both are written under the table's mutex, read by look-ups without it. A live slot's object
  // is published before its generation, and a closed slot's generation changes before its
  // object goes, so a look-up that reads the object and then finds the handle's generation has
  // read that generation's object.
  std::atomic<Object*> object{nullptr};
  std::atomic<std::uint32_t> generation{0};
  std::shared_ptr<Object> owner;  // guarded by the table's mutex
};

// Constant-initialised and never destroyed, so reading it needs no guard.
extern constinit std::array<std::atomic<Slot*>, kChunks> g_chunks;

// The slot a handle's value names and the generation it was given out with; nullptr for a value
// that cannot be a handle or names a slot never made.
inline Slot* decode(HANDLE handle, std::uint32_t* generation) {
  const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  const auto low = static_cast<std::uint32_t>(value);
  *generation = static_cast<std::uint32_t>(value >> 32);
  const std::uint64_t index = (low >> 2) - kFirstIndex;
  if ((low & 3) != 0 || (*generation & 1) == 0 || (low >> 2) < kFirstIndex ||
      index >= kChunkSize * kChunks)
    return nullptr;
  Slot* chunk = g_chunks[index / kChunkSize].load(std::memory_order_acquire);
  return chunk != nullptr ? &chunk[index % kChunkSize] : nullptr;
}

}  // namespace table_layout

}  // namespace win32::kernel
