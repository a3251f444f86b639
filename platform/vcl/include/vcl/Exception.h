// The VCL's exception classes. Everything the VCL layer and the code above it raise derives from
// Exception, which carries only its message; the application's default handling shows that text.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message);

  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Raised by the text-file routines (vcl/TextFile.h). ErrorCode follows the Delphi run time: 103
// when the file is not open, 105 when it is not open for output; otherwise the errno of the
// failing system call.
class EInOutError : public Exception {
 public:
  EInOutError(int AErrorCode, std::string Message);

  int ErrorCode;
};

// Raised by TThread when its thread cannot be created; the message carries the system's text.
class EThread : public Exception {
 public:
  using Exception::Exception;
};

// A bad form description: the message names the line ("line 12: unknown property 'Foo'").
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// A class name in a form description that no class registered.
class EClassNotFound : public EReadError {
 public:
  using EReadError::EReadError;
};
