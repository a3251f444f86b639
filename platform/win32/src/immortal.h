// Process-wide state of the layer that must outlive every thread.
//
// Detached threads (those a caller abandoned with TerminateThread, or that are still finishing
// when main returns) may touch the handle table, the fault table or the queue registry while
// static destructors run. Such state is therefore built in place on first use and never
// destroyed: the operating system reclaims it with the process.
#pragma once

#include <new>
#include <utility>

namespace win32 {

template <class T>
class Immortal {
 public:
  template <class... Args>
  explicit Immortal(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;
  ~Immortal() = default;  // deliberately leaves the object alive

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace win32
