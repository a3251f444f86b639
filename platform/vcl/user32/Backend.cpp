// The framework's requests of the USER32 backend: timers need nothing, since the application's
// loop is the system's GetMessage, which produces WM_TIMER itself; built-in descriptions are
// RCDATA resources of the program, named after their file (see quorvant_vcl_add_forms).
#include "Backend.h"

#include <windows.h>

namespace vcl::backend {

void TimersChanged() {}

std::optional<std::string> FindBuiltInFormDescription(std::string_view Name) {
  const std::string ResourceName(Name);
  HRSRC Found = FindResourceA(nullptr, ResourceName.c_str(), RT_RCDATA);
  if (Found == nullptr) {
    return std::nullopt;
  }
  HGLOBAL Loaded = LoadResource(nullptr, Found);
  const void* Bytes = Loaded != nullptr ? LockResource(Loaded) : nullptr;
  if (Bytes == nullptr) {
    return std::nullopt;
  }
  // A loaded resource belongs to the module and lives as long as it: nothing to free.
  return std::string(static_cast<const char*>(Bytes), SizeofResource(nullptr, Found));
}

}  // namespace vcl::backend
