// How the VCL raises a notify event (OnClick, OnEnter, OnExit, OnResize, OnDestroy, OnTimer).
#pragma once

#include <vcl/ExceptionHook.h>
#include <vcl/TComponent.h>

namespace vcl::detail {

// Calls Event, if one is assigned, with Sender. Through a copy: the handler may assign a new
// handler to the property, or free the state the property lives in. An exception that escapes
// the handler goes to HandleEventException, and the caller carries on.
inline void RaiseNotifyEvent(const TNotifyEvent& Event, TObject* Sender) {
  try {
    if (Event) {
      const TNotifyEvent Handler = Event;
      Handler(Sender);
    }
  } catch (...) {
    HandleEventException(Sender);
  }
}

}  // namespace vcl::detail
