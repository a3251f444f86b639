#include "common/temp_folder.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace quorvant::test {

TempFolder::TempFolder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 draw(seed());
  // create_directory makes the folder only when no folder of that name was there: a name another
  // run took is drawn again.
  for (;;) {
    const std::filesystem::path candidate = base / ("quorvant-test-" + std::to_string(draw()));
    if (std::filesystem::create_directory(candidate)) {
      folder_ = candidate.generic_string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code
      ignored;  // a destructor cannot report; what is left stays in the temporary folder
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace quorvant::test
