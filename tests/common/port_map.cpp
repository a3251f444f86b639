#include "common/port_map.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace quorvant::test {

PortMap::PortMap(const std::set<std::string>& left_free) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvant-ports.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  folder_ = name.data();
  try {
    // Every name a program can be asked to open, COM1 to COM256 (the report probes any of them),
    // and COM0, which names no port: a map that leaves no name to the real ports is the rule for
    // every run.
    for (int n = 0; n <= 256; ++n) {
      const std::string com = "COM" + std::to_string(n);
      if (left_free.count(com) == 0)
        link(com, nowhere);
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
  if (const char* old = std::getenv("QUORVANT_PORTS")) {
    saved_ = old;
    had_saved_ = true;
  }
  if (::setenv("QUORVANT_PORTS", folder_.c_str(), 1) != 0)
    throw std::runtime_error(std::string("setenv: ") + std::strerror(errno));
}

PortMap::~PortMap() {
  if (had_saved_) {
    ::setenv("QUORVANT_PORTS", saved_.c_str(), 1);
  } else {
    ::unsetenv("QUORVANT_PORTS");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string PortMap::path(std::string_view com_name) const {
  return folder_ + "/" + std::string(com_name);
}

void PortMap::link(std::string_view com_name, const std::string& target) {
  const std::string at = path(com_name);
  // create_symlink fails on an existing name, so the old link goes first.
  std::error_code ignored;
  std::filesystem::remove(at, ignored);
  std::filesystem::create_symlink(target, at);
}

}  // namespace quorvant::test
