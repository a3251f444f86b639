/*
 * Builds the list of table columns, checking with access() whether each one's files are there. A
 * column that fails the check stays in the list with its reason in `unavailable`, so the table
 * keeps its shape and the reason can be shown in place of figures.
 */
#include "PeerProgram.h"

#include <unistd.h>

namespace bench {

namespace {

PeerProgram native(const std::string& folder, const std::string& name, const std::string& program,
                   const std::string& package) {
  PeerProgram peer;
  peer.name = name;
  const std::string path = folder + "/" + program;
  // Set even when the program is missing; `unavailable` is what tells the caller not to start it.
  peer.prefix = {path};
  if (::access(path.c_str(), X_OK) != 0) {
    peer.unavailable = "not built (" + package + ")";
  }
  return peer;
}

}  // namespace

std::vector<PeerProgram> PeerProgram::all(const std::string& program_folder,
                                          const std::string& python) {
  std::vector<PeerProgram> peers;
  PeerProgram ours = native(program_folder, "TSerialLink", "quorvant-bench-peer-seriallink",
                            "the component is not built yet");
  ours.ours = true;
  peers.push_back(ours);
  peers.push_back(native(program_folder, "Boost.Asio", "quorvant-bench-peer-asio", "libboost-dev"));
  peers.push_back(
      native(program_folder, "QSerialPort", "quorvant-bench-peer-qt", "qt6-serialport-dev"));

  PeerProgram py;
  py.name = "pyserial";
  const std::string script = program_folder + "/pyserial_peer.py";
  py.prefix = {python, script};
  // access() does no PATH search, so `python` must be a path. The script needs only read
  // permission because the interpreter opens it.
  if (::access(python.c_str(), X_OK) != 0 || ::access(script.c_str(), R_OK) != 0) {
    py.unavailable = "no python3 or script (python3-serial)";
  }
  peers.push_back(py);

  peers.push_back(native(program_folder, "libserialport", "quorvant-bench-peer-libserialport",
                         "libserialport-dev"));
  return peers;
}

}  // namespace bench
