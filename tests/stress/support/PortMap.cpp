/*
 * Builds a temporary folder of COM links and points QUORVANT_PORTS at it, then puts the variable
 * back and removes the folder. The environment is shared by the whole process, so maps that
 * overlap must be destroyed in reverse order.
 */
#include "PortMap.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>

namespace stress {

PortMap::PortMap() {
  std::array<char, 64> name{};
  const std::string pattern = "/tmp/quorvant-stress-XXXXXX";
  // The array starts zeroed, so the copied pattern stays terminated while mkdtemp rewrites it in
  // place.
  pattern.copy(name.data(), pattern.size());
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  folder_ = name.data();
  for (int n = 1; n <= 9; ++n) {
    link("COM" + std::to_string(n), "/nonexistent/quorvant-stress-port");
  }
  if (const char* old = ::getenv("QUORVANT_PORTS")) {
    saved_ = old;
    had_saved_ = true;
  }
  ::setenv("QUORVANT_PORTS", folder_.c_str(), 1);
}

PortMap::~PortMap() {
  if (had_saved_) {
    ::setenv("QUORVANT_PORTS", saved_.c_str(), 1);
  } else {
    ::unsetenv("QUORVANT_PORTS");
  }
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void PortMap::link(std::string_view com_name, const std::string& target) {
  const std::string path = folder_ + "/" + std::string(com_name);
  ::unlink(path.c_str());
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("symlink failed: " + path);
  }
}

}  // namespace stress
