// What the CommWndProc tests share: a component, a recorder of what reaches OnReceiveData, and
// the messages and data blocks the workers send. The cases that hold on every system are in
// CommWndProcTest.cpp; those that count the POSIX layer's outstanding LocalAlloc blocks (Windows
// cannot be asked) in CommWndProcPosixTest.cpp.
#pragma once

#include <windows.h>

#include "comm/SerialLink.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace commtest {

// A zero-filled block of Size bytes, as the read worker hands one on, that starts with Bytes.
inline char* NewBlock(const std::string& Bytes, std::size_t Size) {
  auto* Block = static_cast<char*>(LocalAlloc(LPTR, Size));
  std::memcpy(Block, Bytes.data(), Bytes.size());
  return Block;
}

inline TMessage Message(UINT Msg, WPARAM WParam, LPARAM LParam) {
  return TMessage{Msg, WParam, LParam, 0};
}

struct Received {
  char* Buffer;
  WORD Length;
  std::string Bytes;
  char After;
};

class CommWndProcTest : public ::testing::Test {
 protected:
  TReceiveDataEvent Recorder() {
    return [this](char* Buffer, WORD Length) {
      Got.push_back({Buffer, Length, std::string(Buffer, Length), Buffer[Length]});
    };
  }

  std::vector<Received> Got;
  TSerialLink Link{nullptr};
};

}  // namespace commtest
