/*
 * Runs each log line of a worker through one guard, which catches the log's exceptions so that the
 * worker's own flow continues.
 */
#include "WorkerLog.h"

#include "CommsLog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

template <typename TWrite>
void TWorkerLog::Guarded(TWrite Write) noexcept {
  if (FOff) {
    return;
  }
  // Taken before the write, whose own system calls may overwrite it.
  const DWORD SavedError = GetLastError();
  try {
    Write();
  } catch (const EInOutError& Error) {
    FOff = true;
    ReportLogFailure(Error);
  } catch (const std::exception& Error) {
    FOff = true;
    std::fprintf(stderr, "comms log: %s\n", Error.what());
  }
  SetLastError(SavedError);
}

void TWorkerLog::Line(const char* Text) noexcept {
  Guarded([Text] { WriteLog(Text); });
}

void TWorkerLog::LineWithNumber(const char* Text, unsigned long long Value) noexcept {
  // The texts that carry a number are short fixed prefixes; 20 digits hold any 64-bit value.
  char Buffer[128];
  // Longer text is cut to 104 bytes: with 20 digits and the NUL that makes 125 of the 128.
  const std::size_t Length = std::min(std::strlen(Text), sizeof Buffer - 24);
  std::memcpy(Buffer, Text, Length);
  // to_chars adds no terminator, so the range stops one byte short to leave room for it.
  const auto Converted = std::to_chars(Buffer + Length, Buffer + sizeof Buffer - 1, Value);
  *Converted.ptr = '\0';
  Line(Buffer);
}

void TWorkerLog::LastError(DWORD ErrorCode, const char* Prefix) noexcept {
  Guarded([ErrorCode, Prefix] { LogLastError(ErrorCode, Prefix); });
}
