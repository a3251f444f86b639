#include <windows.h>
#include <win32ext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/win32_test.h"

namespace {

using LocalHeapTest = quorvant::test::Win32Test;

TEST_F(LocalHeapTest, LptrBlocksAreZeroFilledAndCounted) {
  const long before = win32ext::local_blocks_outstanding();
  for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{256}, SIZE_T{65536}}) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(win32ext::local_blocks_outstanding(), before + 1);
    for (SIZE_T i = 0; i < size; ++i)
      ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size;
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(win32ext::local_blocks_outstanding(), before);
  }
}

TEST_F(LocalHeapTest, LocalSizeIsTheSizeAskedForWhileTheBlockLives) {
  for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{25}, SIZE_T{65536}}) {
    void* block = LocalAlloc(LPTR, size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(LocalSize(block), size);
    ASSERT_EQ(LocalFree(block), nullptr);
    SetLastError(0);
    EXPECT_EQ(LocalSize(block), SIZE_T{0}) << "a freed block";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST_F(LocalHeapTest, FailureReturnsNullWithTheError) {
  const long before = win32ext::local_blocks_outstanding();
  win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LPTR, 16), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), before);
}

// Freeing twice, or freeing what the heap never gave out, fails instead of corrupting memory.
TEST_F(LocalHeapTest, FreeingWhatIsNotALiveBlockFails) {
  void* block = LocalAlloc(LPTR, 8);
  ASSERT_EQ(LocalFree(block), nullptr);
  SetLastError(0);
  EXPECT_EQ(LocalFree(block), block);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  int on_stack = 0;
  EXPECT_EQ(LocalFree(&on_stack), &on_stack);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

// The read worker allocates and the owner's thread frees: every block given out on one thread is
// taken back once on another, however many are live at a time, and a second free still fails.
TEST_F(LocalHeapTest, BlocksFreedOnAnotherThreadAreTakenBackExactlyOnce) {
  const long before = win32ext::local_blocks_outstanding();
  constexpr int kBlocks = 5000;  // enough to outgrow every part of the heap's own bookkeeping
  std::vector<void*> blocks;
  std::thread allocator([&] {
    for (int i = 0; i < kBlocks; ++i)
      blocks.push_back(LocalAlloc(LPTR, 2049));
  });
  allocator.join();
  ASSERT_EQ(win32ext::local_blocks_outstanding(), before + kBlocks);
  int freed = 0;
  int refused = 0;
  std::thread freer([&] {
    for (void* block : blocks)
      freed += LocalFree(block) == nullptr ? 1 : 0;
    for (void* block : blocks) {
      SetLastError(0);
      refused += LocalFree(block) == block && GetLastError() == ERROR_INVALID_HANDLE ? 1 : 0;
    }
  });
  freer.join();
  EXPECT_EQ(freed, kBlocks);
  EXPECT_EQ(refused, kBlocks);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), before);
}

TEST_F(LocalHeapTest, MoveableBlocksAreNotOffered) {
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(0x0002 /* LMEM_MOVEABLE */, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
