// Unit SysUtils: the exception classes and the system error texts.
#pragma once

#include <vcl/Exception.h>

#include <windows.h>

#include <string>

// The system's text for a Win32 error code (FormatMessageA), without a trailing line break;
// "System error <n>" when the system has none.
std::string SysErrorMessage(DWORD ErrorCode);
