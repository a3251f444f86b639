#pragma once
// One COM name of the port map, pointed at a device for as long as this object lives.
//
// What is already there under the name decides what happens:
//   nothing                                  -> the link is made;
//   a link to nothing (its target is gone)   -> replaced, and put back when we are done;
//   a link to something that exists         -> refused, unless `replace` is given: then it is
//                                               replaced and put back when we are done;
//   anything that is not a link              -> always refused: we never delete a user's file.
// On the way out the link is removed only while it still points at our device, so a link that
// someone else has set meanwhile is left alone.

#include <filesystem>
#include <optional>
#include <string>

namespace modemsim {

class ComLink {
 public:
  // Throws std::runtime_error with a message for the user when the link cannot be made.
  ComLink(const std::filesystem::path& folder, const std::string& name, const std::string& target,
          bool replace);
  ~ComLink();
  ComLink(const ComLink&) = delete;
  ComLink& operator=(const ComLink&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Takes the link away now (also done by the destructor); safe to call twice.
  void Remove();

 private:
  std::filesystem::path path_;
  std::string target_;
  std::optional<std::string> replaced_;  // the target of the link we replaced
  bool active_ = false;
};

}  // namespace modemsim
