#include "CommTestSupport.h"

#include <win32ext/observation.h>

namespace commtest {

long HandleCount() {
  return win32ext::handles_outstanding();
}

}  // namespace commtest
