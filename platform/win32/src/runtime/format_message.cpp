// FormatMessageA for system texts only: the one use Win32 code here makes of it.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "faults.h"
#include "runtime/local_heap.h"
#include "runtime/system_texts.h"

namespace {

constexpr DWORD kSupportedFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                  FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK;

bool english(DWORD language) {
  return language == 0 || language == MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) ||
         language == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

DWORD fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// The width bits (FORMAT_MESSAGE_MAX_WIDTH_MASK) are accepted and have no effect: every text
// here is one line.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID /*lpSource*/, DWORD dwMessageId,
                            DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                            va_list* /*Arguments*/) {
  const bool allocate = (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  // A failed allocating call leaves no block behind for the caller to free.
  if (allocate && lpBuffer != nullptr)
    *reinterpret_cast<LPSTR*>(lpBuffer) = nullptr;
  if (auto fault = win32::faults::next("FormatMessageA"))
    return fail(fault->code);
  if ((dwFlags & ~kSupportedFlags) != 0 || (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
      lpBuffer == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (!english(dwLanguageId))
    return fail(ERROR_RESOURCE_LANG_NOT_FOUND);
  const auto text = win32::runtime::system_text(dwMessageId);
  if (!text)
    return fail(ERROR_MR_MID_NOT_FOUND);

  const std::string message = std::string(*text) + "\r\n";
  const std::size_t needed = message.size() + 1;
  char* out = lpBuffer;
  if (allocate) {
    // nSize is the least the caller wants allocated.
    out = static_cast<char*>(
        win32::runtime::allocate_local(LMEM_FIXED, std::max<std::size_t>(needed, nSize)));
    if (out == nullptr)
      return 0;  // the heap set the reason
    *reinterpret_cast<LPSTR*>(lpBuffer) = out;
  } else if (needed > nSize) {
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, message.c_str(), needed);
  return static_cast<DWORD>(message.size());
}
