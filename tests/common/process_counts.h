// What a process holds that a leak would grow, as Linux shows it under /proc/self: the tests of
// every layer compare a count taken before with one taken after.
#pragma once

namespace quorvant::test {

// Open file descriptors of this process, not counting the one the count itself opens to list
// them.
int open_descriptor_count();
// Threads of this process, the calling one included.
int thread_count();

}  // namespace quorvant::test
