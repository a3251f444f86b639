// A hand-over block (CommMessages.h) while it belongs to the thread holding this object: released
// with LocalFree when the object goes, unless Release() handed it on (after a successful post).
#pragma once

#include <windows.h>

class TLocalBlock {
 public:
  TLocalBlock() = default;
  explicit TLocalBlock(void* Block) : FBlock(Block) {}
  ~TLocalBlock() { Free(); }
  TLocalBlock(const TLocalBlock&) = delete;
  TLocalBlock& operator=(const TLocalBlock&) = delete;

  // A fresh zero-filled block of Size bytes (LocalAlloc with LPTR); empty when none can be had,
  // with the thread's last error set by LocalAlloc.
  static TLocalBlock Allocate(SIZE_T Size) { return TLocalBlock(LocalAlloc(LPTR, Size)); }
  TLocalBlock(TLocalBlock&& Other) noexcept : FBlock(Other.Release()) {}

  char* Get() const { return static_cast<char*>(FBlock); }
  explicit operator bool() const { return FBlock != nullptr; }

  // Gives up ownership: the block now belongs to whoever received it.
  void* Release() {
    void* Block = FBlock;
    FBlock = nullptr;
    return Block;
  }
  void Free() {
    if (FBlock != nullptr) {
      LocalFree(FBlock);
      FBlock = nullptr;
    }
  }

 private:
  void* FBlock = nullptr;
};
