// The threads of a process as /proc lists them, for the figures every peer and the harness print.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The task ids under /proc/<process>/task, where process is "self" or a pid; empty once the
// process is gone.
std::vector<std::string> process_tasks(const std::string& process);

}  // namespace bench
