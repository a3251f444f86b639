// A private folder for one test's files, under the system's temporary folder, removed with all it
// holds when the object goes. The standard library only: the tests that run on Windows as well
// use it where the POSIX-only ones may use a private COM port map's folder.
#pragma once

#include <string>
#include <string_view>

namespace quorvant::test {

class TempFolder {
 public:
  // Throws std::filesystem::filesystem_error when no folder can be made.
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& folder() const { return folder_; }
  // A path in the folder ("/" joins them: both systems take it).
  std::string file(std::string_view name) const { return folder_ + "/" + std::string(name); }

 private:
  std::string folder_;
};

}  // namespace quorvant::test
