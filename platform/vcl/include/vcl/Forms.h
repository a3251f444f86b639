// Unit Forms: forms and the application object.
#pragma once

#include <vcl/Controls.h>
#include <vcl/TApplication.h>
#include <vcl/TForm.h>
