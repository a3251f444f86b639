// Unit Buttons: speed buttons.
#pragma once

#include <vcl/TSpeedButton.h>
