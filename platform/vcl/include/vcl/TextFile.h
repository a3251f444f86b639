// Delphi run-time text files, as the comms log uses them: output goes through a 128-byte buffer
// that reaches the file when it fills, on Flush and on CloseFile, so a process that ends without
// closing the file loses what is still buffered. Every failure raises EInOutError (vcl/
// SysUtils.h): code 103 when the file is not open, 105 when it is open but not for output,
// otherwise the errno of the failing system call.
//
// A TextFile is not synchronised: callers that share one between threads hold their own lock
// around every call (the comms log does).
#pragma once

#include <array>
#include <cstddef>
#include <string>

struct TextFile {
  enum class TMode { Closed, Input, Output };

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // Closes the descriptor if the file is still open, dropping the buffered text as a process
  // that ends without CloseFile does.
  ~TextFile();

  std::string Name;
  TMode Mode = TMode::Closed;
  int Descriptor = -1;
  std::array<char, 128> Buffer{};
  std::size_t Buffered = 0;
};

// Names the file for the next Rewrite. A file that is still open is first closed, its buffer
// written and any failure of that ignored, so that reassigning an open file neither leaks its
// descriptor nor loses its text.
void AssignFile(TextFile& F, const std::string& Name);
// Creates the file anew (truncating an existing one) and opens it for output. An open file is
// closed first, its buffer written.
void Rewrite(TextFile& F);
// Opens an existing file for input (Write on it then raises 105).
void Reset(TextFile& F);
// Appends Text (up to its NUL) through the buffer.
void Write(TextFile& F, const char* Text);
// Appends Text and CR LF.
void WriteLn(TextFile& F, const char* Text);
// Hands the buffered text to the file.
void Flush(TextFile& F);
// Writes the buffer and closes the file. Closing a file that is not open raises 103.
void CloseFile(TextFile& F);
