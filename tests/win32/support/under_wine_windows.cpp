// Wine's ntdll exports wine_get_version; Windows' does not.
#include <windows.h>

#include "support/wine_difference.h"

namespace quorvant::test {

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace quorvant::test
