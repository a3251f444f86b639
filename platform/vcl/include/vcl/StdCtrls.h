// Unit StdCtrls: memos.
#pragma once

#include <vcl/TMemo.h>
