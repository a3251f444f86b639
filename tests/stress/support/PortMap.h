// A private COM port map for one test: a fresh folder in which COM1 to COM9 point nowhere until
// the test links one, named by QUORVANT_PORTS while the object lives. Nothing a test does not
// mean to open can reach a real port.
#pragma once

#include <string>
#include <string_view>

namespace stress {

class PortMap {
 public:
  PortMap();
  ~PortMap();
  PortMap(const PortMap&) = delete;
  PortMap& operator=(const PortMap&) = delete;

  const std::string& folder() const { return folder_; }
  // Makes `com_name` open `target`, replacing its link.
  void link(std::string_view com_name, const std::string& target);
  // A path in the folder for the test's own files (a comms log).
  std::string file(std::string_view name) const { return folder_ + "/" + std::string(name); }

 private:
  std::string folder_;
  std::string saved_;
  bool had_saved_ = false;
};

}  // namespace stress
