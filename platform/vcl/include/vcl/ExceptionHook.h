// Where an exception goes that escapes an event handler the VCL called (a timer tick, a message
// of a utility window, a click): the application object installs its default handling here when
// it starts; before that, and on threads other than the main one, the message is written to
// standard error and the program goes on.
#pragma once

#include <vcl/TObject.h>

#include <exception>

// E is null for an exception that is not a std::exception.
using TExceptionHandler = void (*)(TObject* Sender, const std::exception* E);

void SetApplicationExceptionHandler(TExceptionHandler Handler);

// Called inside a catch block: hands the exception being handled to the installed handler.
void HandleEventException(TObject* Sender);
