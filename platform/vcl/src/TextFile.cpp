// Delphi-style text output over the C run time's descriptors (POSIX's, or the Windows CRT's). The
// 128-byte buffer is the Delphi run time's default text buffer; writes reach the file only when it
// fills, on Flush and on CloseFile.
#include <vcl/TextFile.h>

#include <vcl/Exception.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Descriptors are never handed to programs this one starts; bytes are written as given (the
// Windows run time would otherwise turn LF into CR LF).
#if defined(_WIN32)
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
#else
constexpr int kOpenFlags = O_CLOEXEC;
#endif

constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForOutput = 105;

std::string MessageFor(int Code) {
  switch (Code) {
    case kFileNotOpen:
      return "File not open";
    case kNotOpenForOutput:
      return "File not open for output";
    case ENOENT:
      return "File not found";
    case EACCES:
    case EPERM:
      return "File access denied";
    case ENOSPC:
      return "Disk full";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    default:
      return "I/O error " + std::to_string(Code);
  }
}

[[noreturn]] void Fail(int Code) {
  throw EInOutError(Code, MessageFor(Code));
}

// Writes all of [Data, Data + Size); returns 0 or the errno of the failure.
int WriteAll(int Descriptor, const char* Data, std::size_t Size) {
  while (Size > 0) {
    const ssize_t Written = ::write(Descriptor, Data, Size);
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    Data += Written;
    Size -= static_cast<std::size_t>(Written);
  }
  return 0;
}

void RequireOutput(const TextFile& F) {
  if (F.Mode == TextFile::TMode::Closed) {
    Fail(kFileNotOpen);
  }
  if (F.Mode != TextFile::TMode::Output) {
    Fail(kNotOpenForOutput);
  }
}

// Empties the buffer into the file; the buffer is emptied also when the write fails, as the run
// time does, so one failure is reported once.
void WriteBuffer(TextFile& F) {
  const std::size_t Size = F.Buffered;
  F.Buffered = 0;
  if (Size == 0) {
    return;
  }
  if (const int Error = WriteAll(F.Descriptor, F.Buffer.data(), Size); Error != 0) {
    Fail(Error);
  }
}

void Append(TextFile& F, const char* Text, std::size_t Size) {
  while (Size > 0) {
    const std::size_t Room = F.Buffer.size() - F.Buffered;
    const std::size_t Piece = Size < Room ? Size : Room;
    std::memcpy(F.Buffer.data() + F.Buffered, Text, Piece);
    F.Buffered += Piece;
    Text += Piece;
    Size -= Piece;
    if (F.Buffered == F.Buffer.size()) {
      WriteBuffer(F);
    }
  }
}

void CloseQuietly(TextFile& F) {
  if (F.Descriptor >= 0) {
    ::close(F.Descriptor);
  }
  F.Descriptor = -1;
  F.Mode = TextFile::TMode::Closed;
  F.Buffered = 0;
}

}  // namespace

TextFile::~TextFile() {
  if (Descriptor >= 0) {
    ::close(Descriptor);
  }
}

void AssignFile(TextFile& F, const std::string& Name) {
  if (F.Mode != TextFile::TMode::Closed) {
    if (F.Buffered > 0) {
      WriteAll(F.Descriptor, F.Buffer.data(), F.Buffered);
    }
    CloseQuietly(F);
  }
  F.Name = Name;
}

void Rewrite(TextFile& F) {
  if (F.Mode != TextFile::TMode::Closed) {
    CloseFile(F);
  }
  const int Descriptor = ::open(F.Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0666);
  if (Descriptor < 0) {
    Fail(errno);
  }
  F.Descriptor = Descriptor;
  F.Mode = TextFile::TMode::Output;
  F.Buffered = 0;
}

void Reset(TextFile& F) {
  if (F.Mode != TextFile::TMode::Closed) {
    CloseFile(F);
  }
  const int Descriptor = ::open(F.Name.c_str(), O_RDONLY | kOpenFlags);
  if (Descriptor < 0) {
    Fail(errno);
  }
  F.Descriptor = Descriptor;
  F.Mode = TextFile::TMode::Input;
  F.Buffered = 0;
}

void Write(TextFile& F, const char* Text) {
  RequireOutput(F);
  Append(F, Text, std::strlen(Text));
}

void WriteLn(TextFile& F, const char* Text) {
  RequireOutput(F);
  Append(F, Text, std::strlen(Text));
  Append(F, "\r\n", 2);
}

void Flush(TextFile& F) {
  RequireOutput(F);
  WriteBuffer(F);
}

void CloseFile(TextFile& F) {
  if (F.Mode == TextFile::TMode::Closed) {
    Fail(kFileNotOpen);
  }
  int Error = 0;
  if (F.Buffered > 0) {
    Error = WriteAll(F.Descriptor, F.Buffer.data(), F.Buffered);
  }
  if (::close(F.Descriptor) != 0 && Error == 0 && errno != EINTR) {
    Error = errno;
  }
  F.Descriptor = -1;
  F.Mode = TextFile::TMode::Closed;
  F.Buffered = 0;
  if (Error != 0) {
    Fail(Error);
  }
}
