// The local heap as only our layer can show it: the count of live blocks, exact sizes, failures
// on demand, frees of what is no live block (which Windows leaves undefined) refused, and what
// AddressSanitizer sees of it.
#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/win32_test.h"

namespace {

using LocalHeapTest = quorvant::test::Win32Test;

TEST_F(LocalHeapTest, LptrBlocksAreCounted) {
  const long before = win32ext::local_blocks_outstanding();
  for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{256}, SIZE_T{65536}}) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(win32ext::local_blocks_outstanding(), before + 1);
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(win32ext::local_blocks_outstanding(), before);
  }
}

TEST_F(LocalHeapTest, LocalSizeIsExactlyTheSizeAskedForWhileTheBlockLives) {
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

// A pointer into a block, but not to its start, is not a block: freeing it fails and leaves the
// block live.
TEST_F(LocalHeapTest, PointersIntoABlockAreNotBlocks) {
  for (SIZE_T offset : {SIZE_T{1}, SIZE_T{8}, SIZE_T{16}, SIZE_T{2048}}) {
    auto* block = static_cast<char*>(LocalAlloc(LPTR, 2049));
    ASSERT_NE(block, nullptr);
    SetLastError(0);
    EXPECT_EQ(LocalFree(block + offset), block + offset) << offset;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << offset;
    EXPECT_EQ(LocalSize(block + offset), SIZE_T{0}) << offset;
    EXPECT_EQ(LocalSize(block), SIZE_T{2049}) << "still live after the attempt at " << offset;
    EXPECT_EQ(LocalFree(block), nullptr) << offset;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The heap keeps its own blocks, but AddressSanitizer still sees a use after free of one.
TEST_F(LocalHeapTest, AddressSanitizerReportsUseAfterFree) {
  if (!kAddressSanitizer)
    GTEST_SKIP() << "only an AddressSanitizer build can tell";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* block = static_cast<volatile char*>(LocalAlloc(LPTR, 2049));
        LocalFree(const_cast<char*>(block));
        block[100] = 1;
      },
      "use-after-poison|heap-use-after-free");
}

TEST_F(LocalHeapTest, MoveableBlocksAreNotOffered) {
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(0x0002 /* LMEM_MOVEABLE */, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
