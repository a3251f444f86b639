/*
 * Puts a link to a device into the port map and takes it out again. The constructor decides from
 * what it finds under the name whether to link, replace or throw, and sets active_ last, so Remove
 * acts only on a link that was really made. A replaced link's target is kept in replaced_, from
 * which Remove restores it.
 */
#include "ComLink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace modemsim {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadLink(const fs::path& path) {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  if (error) {
    return std::nullopt;
  }
  return target.string();
}

// Points path at target in one step, whatever is there now, so a reader of the map never finds
// the name missing in between.
bool PlaceLink(const fs::path& path, const std::string& target) {
  // The temporary link sits in the same folder because rename cannot cross file systems; the
  // process id keeps two running programs from using the same name.
  const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".modemsim-" +
                                                   std::to_string(static_cast<long>(::getpid())));
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) {
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // unlink may overwrite errno, which the constructor still needs for its message.
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace

ComLink::ComLink(const fs::path& folder, const std::string& name, const std::string& target,
                 bool replace)
    : path_(folder / name), target_(target) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw std::runtime_error("cannot create the port map folder " + folder.string() + ": " +
                             error.message());
  }
  const fs::file_status status = fs::symlink_status(path_, error);
  if (fs::exists(status)) {
    if (!fs::is_symlink(status)) {
      throw std::runtime_error(path_.string() + " exists and is not a link; it is left alone");
    }
    // This check follows the link, so a dangling one gives false and is replaced even without
    // `replace`.
    const bool target_exists = fs::exists(path_, error);
    if (target_exists && !replace) {
      throw std::runtime_error(path_.string() + " already points to " +
                               ReadLink(path_).value_or("?") +
                               "; use --replace to take it over for this run");
    }
    replaced_ = ReadLink(path_);
    if (!PlaceLink(path_, target_)) {
      throw std::runtime_error("cannot link " + path_.string() + ": " + std::strerror(errno));
    }
  } else if (::symlink(target_.c_str(), path_.c_str()) != 0) {
    throw std::runtime_error("cannot link " + path_.string() + ": " + std::strerror(errno));
  }
  active_ = true;
}

ComLink::~ComLink() {
  Remove();
}

void ComLink::Remove() {
  if (!active_) {
    return;
  }
  active_ = false;
  // A link that is gone or unreadable gives nullopt, which also differs from target_, so nothing
  // is touched.
  if (ReadLink(path_) != target_) {
    return;
  }
  if (replaced_) {
    PlaceLink(path_, *replaced_);
  } else {
    ::unlink(path_.c_str());
  }
}

}  // namespace modemsim
