// Unit Classes: components, published properties and their streaming, threads, string lists,
// the utility-window service.
#pragma once

#include <vcl/Exception.h>
#include <vcl/FormDescription.h>
#include <vcl/TComponent.h>
#include <vcl/TObject.h>
#include <vcl/TSet.h>
#include <vcl/TStrings.h>
#include <vcl/TThread.h>
#include <vcl/TypInfo.h>
#include <vcl/UtilityWindow.h>
