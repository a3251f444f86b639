// One column of the side-by-side table: a library and the program that plays the rows with it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct PeerProgram {
  std::string name;                 // column header: the library as users know it
  std::vector<std::string> prefix;  // program (and script) before the row's arguments
  bool ours = false;                // TSerialLink: compared with the peers, never one of them
  std::string unavailable;          // empty when it can run; else why its column is empty

  // The columns this build can offer, in table order: TSerialLink first, then the peers. A
  // column whose program was not built (its Debian package is missing) says which package.
  static std::vector<PeerProgram> all(const std::string& program_folder, const std::string& python);
};

}  // namespace bench
