// Unit Controls: the control base classes.
#pragma once

#include <vcl/TControl.h>
#include <vcl/TWinControl.h>
