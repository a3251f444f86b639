/*
 * Lists a process's threads from its /proc task directory; one that cannot be opened gives an
 * empty list.
 */
#include "ProcessTasks.h"

#include <dirent.h>

namespace bench {

std::vector<std::string> process_tasks(const std::string& process) {
  std::vector<std::string> tasks;
  DIR* dir = ::opendir(("/proc/" + process + "/task").c_str());
  if (dir == nullptr) {
    return tasks;
  }
  while (const dirent* entry = ::readdir(dir)) {
    // Skips the "." and ".." entries.
    if (entry->d_name[0] != '.') {
      tasks.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return tasks;
}

}  // namespace bench
