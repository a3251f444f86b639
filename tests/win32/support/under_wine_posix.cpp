// On our layer the program is not under Wine.
#include "support/wine_difference.h"

namespace quorvant::test {

bool under_wine() {
  return false;
}

}  // namespace quorvant::test
