// Unit Graphics: colours and fonts.
#pragma once

#include <vcl/TFont.h>
