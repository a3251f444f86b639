// Unit SysUtils: the exception classes.
#pragma once

#include <vcl/Exception.h>
