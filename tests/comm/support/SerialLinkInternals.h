// What TSerialLink keeps to itself, read by its tests (TSerialLink names this struct its friend).
// It includes no POSIX header, so the tests built for Windows as well can use it.
#pragma once

#include <windows.h>

#include "comm/SerialLink.h"

struct TSerialLinkInternals {
  static HANDLE CommHandle(const TSerialLink& Link) { return Link.FCommHandle; }
  static HANDLE CloseEvent(const TSerialLink& Link) { return Link.FCloseEvent; }
  static HWND NotifyWnd(const TSerialLink& Link) { return Link.FNotifyWnd; }
  static TReadThread* ReadThread(const TSerialLink& Link) { return Link.FReadThread; }
  static TWriteThread* WriteThread(const TSerialLink& Link) { return Link.FWriteThread; }
  // Puts a stand-in where the write worker goes, so that a test receives what SendData posts;
  // the test takes it out again (null) before the component is stopped or destroyed.
  static void SetWriteThread(TSerialLink& Link, TWriteThread* Thread) {
    Link.FWriteThread = Thread;
  }
};
