#include "common/process_counts.h"

#include <filesystem>
#include <system_error>

namespace quorvant::test {

namespace {

int count_entries(const char* folder) {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace

int open_descriptor_count() {
  // The listing holds a descriptor of its own while it runs.
  return count_entries("/proc/self/fd") - 1;
}

int thread_count() {
  return count_entries("/proc/self/task");
}

}  // namespace quorvant::test
