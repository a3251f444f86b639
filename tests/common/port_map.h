// A private COM port map for one test or benchmark run: a fresh folder in which every COM name
// from COM0 to COM256 points nowhere, so that nothing the run does not mean to open can fall back
// to the machine's own serial ports (on these machines /dev/ttyS0 is the system console).
// QUORVANT_PORTS names the folder, for this process and the programs it starts, while the object
// lives; the value it had before comes back afterwards.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quorvant::test {

class PortMap {
 public:
  // Where every COM name the run gives no device points.
  static constexpr const char* nowhere = "/nonexistent/quorvant-test-port";

  // `left_free`: COM names ("COM1") that another program links into the folder itself
  // (modemsim); they get no link here. Throws std::runtime_error when the folder or a link
  // cannot be made.
  explicit PortMap(const std::set<std::string>& left_free = {});
  // Restores QUORVANT_PORTS, then removes the folder and everything left in it.
  ~PortMap();
  PortMap(const PortMap&) = delete;
  PortMap& operator=(const PortMap&) = delete;

  const std::string& folder() const { return folder_; }
  // The path of a COM name's link in the folder.
  std::string path(std::string_view com_name) const;
  // Makes `com_name` open `target` (a path that need not exist) in place of what it opened.
  // Throws std::filesystem::filesystem_error when the link cannot be made.
  void link(std::string_view com_name, const std::string& target);
  // A path in the folder for the test's own files (a log, a regular file, a screenshot).
  std::string file(std::string_view name) const { return path(name); }

 private:
  std::string folder_;
  std::string saved_;
  bool had_saved_ = false;
};

}  // namespace quorvant::test
