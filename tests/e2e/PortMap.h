// A private COM port map for one test or benchmark run: a temp folder that QUORVANT_PORTS names,
// in which every COM name the run does not give a device points nowhere, so that nothing ever
// falls back to the machine's real serial ports.
#pragma once

#include <set>
#include <string>

class PortMap {
 public:
  // `devices`: the COM names ("COM1") something else will link into the folder (modemsim, a
  // scripted device). Every other name of COM1 to COM9 gets a link to a path that does not exist.
  explicit PortMap(const std::set<std::string>& devices = {});
  // Removes the folder and everything left in it.
  ~PortMap();
  PortMap(const PortMap&) = delete;
  PortMap& operator=(const PortMap&) = delete;

  const std::string& folder() const { return folder_; }
  // The path a COM name's link would have.
  std::string link(const std::string& com_name) const { return folder_ + "/" + com_name; }

 private:
  std::string folder_;
};
