// The backend's own name for the widget base that shows a control (vcl/qt/NativeControl.h).
#pragma once

#include <vcl/qt/NativeControl.h>

namespace vcl::detail {

using TVclWidget = vcl::backend::TNativeControl;

}  // namespace vcl::detail
