// The English texts of the system error codes this layer reports, without their line end.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

namespace win32::runtime {

std::optional<std::string_view> system_text(DWORD code);

}  // namespace win32::runtime
