// Unit ExtCtrls: panels and timers.
#pragma once

#include <vcl/TPanel.h>
#include <vcl/TTimer.h>
