#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using LocalHeapTest = ::testing::Test;

TEST_F(LocalHeapTest, LptrBlocksAreZeroFilled) {
  for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{256}, SIZE_T{65536}}) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
    ASSERT_NE(block, nullptr) << size;
    for (SIZE_T i = 0; i < size; ++i)
      ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size;
    EXPECT_EQ(LocalFree(block), nullptr);
  }
}

// LocalSize: "The size of a memory block may be larger than the size requested when the memory
// was allocated." Our layer gives the size asked for (local_heap_posix_test.cpp).
TEST_F(LocalHeapTest, LocalSizeIsAtLeastTheSizeAskedFor) {
  for (SIZE_T size : {SIZE_T{1}, SIZE_T{25}, SIZE_T{65536}}) {
    void* block = LocalAlloc(LPTR, size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_GE(LocalSize(block), size);
    EXPECT_EQ(LocalFree(block), nullptr);
  }
}

// The read worker allocates and the owner's thread frees.
TEST_F(LocalHeapTest, ABlockIsFreedOnAnotherThread) {
  std::vector<void*> blocks;
  std::thread allocator([&] {
    for (int i = 0; i < 100; ++i)
      blocks.push_back(LocalAlloc(LPTR, 2049));
  });
  allocator.join();
  int freed = 0;
  std::thread freer([&] {
    for (void* block : blocks)
      freed += block != nullptr && LocalFree(block) == nullptr ? 1 : 0;
  });
  freer.join();
  EXPECT_EQ(freed, 100);
}

// A block given back and given out again is zero-filled again, whatever its last user left.
TEST_F(LocalHeapTest, ReusedLptrBlocksAreZeroFilledAgain) {
  for (SIZE_T size : {SIZE_T{24}, SIZE_T{2049}, SIZE_T{40000}}) {
    for (int round = 0; round < 3; ++round) {
      auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
      ASSERT_NE(block, nullptr) << size;
      for (SIZE_T i = 0; i < size; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size << ", round " << round;
      std::memset(block, 0xAB, size);
      ASSERT_EQ(LocalFree(block), nullptr);
    }
  }
}

}  // namespace
