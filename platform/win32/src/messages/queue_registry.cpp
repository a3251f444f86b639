#include "messages/queue_registry.h"

#include <unordered_map>

#include "kernel/immortal.h"
#include "kernel/thread_state.h"
#include "messages/window_registry.h"

namespace win32::messages {

namespace {

// Guarded by the kernel lock, like the queues themselves, so that a post finds a queue and
// queues the message in one step that a thread's end cannot split.
using Registry = std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;

Registry& registry() {
  static kernel::Immortal<Registry> instance;
  return instance.get();
}

thread_local std::shared_ptr<MessageQueue> t_queue;

// Runs once when the owner is over for the layer (possibly on the thread calling
// TerminateThread): its windows go, and its queue takes nothing more.
void end_queue(const std::weak_ptr<MessageQueue>& weak) {
  auto queue = weak.lock();
  if (!queue)
    return;
  destroy_windows_of(queue->owner());
  std::lock_guard guard(kernel::lock());
  queue->close();
  auto found = registry().find(queue->owner());
  if (found != registry().end() && found->second == queue)
    registry().erase(found);
}

}  // namespace

std::shared_ptr<MessageQueue> current_queue() {
  if (t_queue)
    return t_queue;
  kernel::ThreadState& self = kernel::ThreadState::current();
  auto queue = std::make_shared<MessageQueue>(self.id());
  {
    std::lock_guard guard(kernel::lock());
    registry()[self.id()] = queue;
  }
  t_queue = queue;
  self.at_end([weak = std::weak_ptr<MessageQueue>(queue)] { end_queue(weak); });
  return queue;
}

MessageQueue* find_queue_locked(DWORD thread_id) {
  auto found = registry().find(thread_id);
  return found == registry().end() ? nullptr : found->second.get();
}

}  // namespace win32::messages
