/*
 * Works out a port's state from the Windows device namespace and, for a port that failed to open,
 * from a second attempt at opening it. Each function starts with DosDevice, whose empty result is
 * taken to mean that the port is not there. The functions get no error from the probe itself, so
 * the answer describes the moment of the call.
 */
#include "PortCondition.h"

#include <windows.h>

namespace {

std::string Name(int Number) {
  return "COM" + std::to_string(Number);
}

// The system's own name for the port: \Device\Serial0 for COM1, say; empty when it has none.
std::string DosDevice(int Number) {
  char Target[512] = {};
  // The target can hold several NUL-separated strings; returning it as text keeps the first, which
  // is the current mapping.
  if (QueryDosDeviceA(Name(Number).c_str(), Target, sizeof Target) == 0) {
    return {};
  }
  return Target;
}

std::string SystemText(DWORD Error) {
  char Text[512] = {};
  const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, Error, 0, Text, sizeof Text, nullptr);
  std::string Result(Text, Length);
  // System messages usually end in a full stop and a line break: "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!Result.empty() && (Result.back() == '\n' || Result.back() == '\r' ||
                             Result.back() == ' ' || Result.back() == '.')) {
    Result.pop_back();
  }
  return Result;
}

}  // namespace

TPortCondition NoResponseCondition(int Number) {
  const std::string Port = Name(Number);
  const std::string Device = DosDevice(Number);
  if (Device.empty()) {
    return {{}, "absent", Port + " does not exist on this computer"};
  }
  // Opened once more to learn why the probe could not: a port that opens now is closed at once.
  const std::string Path = "\\\\.\\" + Port;
  // Share mode 0 asks for sole use, as a serial port requires, so a port held by another program
  // fails here with ERROR_ACCESS_DENIED. The prefix in Path is needed from COM10 up, where the
  // bare name does not open the port.
  HANDLE Port_ = CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
  if (Port_ == INVALID_HANDLE_VALUE) {
    const DWORD Error = GetLastError();
    if (Error == ERROR_ACCESS_DENIED) {
      return {Device, "busy", "held by another program"};
    }
    if (Error == ERROR_FILE_NOT_FOUND) {
      return {Device, "absent", Port + " does not exist on this computer"};
    }
    return {Device, "absent", Port + " cannot be opened: " + SystemText(Error)};
  }
  // Left open, this handle would itself keep the port busy for the next open.
  CloseHandle(Port_);
  return {Device, "not-a-port", Port + " opened but refused serial port settings"};
}

TPortCondition UnprobedCondition(int Number) {
  const std::string Device = DosDevice(Number);
  return {Device, Device.empty() ? "absent" : "free",
          "not probed (the scan stopped before it): " +
              (Device.empty() ? Name(Number) + " does not exist on this computer"
                              : Name(Number) + " was not opened")};
}

TPortCondition OpenedCondition(int Number, bool Answered) {
  const std::string Device = DosDevice(Number);
  if (Device.empty()) {
    return {Device, "gone", Name(Number) + " went away while it was being probed"};
  }
  if (Answered) {
    return {Device, "answered", "a device answered on " + Name(Number)};
  }
  return {Device, "silent",
          "nothing answered on " + Name(Number) +
              " at 2400 baud; check that a modem is attached, switched on and set to that speed"};
}
