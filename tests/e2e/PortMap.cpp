#include "PortMap.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

PortMap::PortMap(const std::set<std::string>& devices) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvant-ports.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  folder_ = name.data();
  // COM9 too: the probe never opens it, but a map that leaves no name to the real ports is the
  // rule for every run.
  for (int n = 1; n <= 9; ++n) {
    const std::string com = "COM" + std::to_string(n);
    if (devices.count(com) == 0 &&
        symlink("/nonexistent/quorvant-test-port", link(com).c_str()) != 0) {
      throw std::runtime_error("symlink " + link(com) + ": " + std::strerror(errno));
    }
  }
}

PortMap::~PortMap() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}
