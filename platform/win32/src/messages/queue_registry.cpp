/*
 * Gives a thread its queue on first use and lets other threads post to it by thread id.
 * current_queue() makes the queue, enters it in the map and keeps it in thread-local storage, so
 * later calls skip the lock. It also registers end_queue() to run at the thread's end, which
 * closes the queue and takes it out of the map.
 */
#include "messages/queue_registry.h"

#include <mutex>
#include <unordered_map>

#include "immortal.h"
#include "kernel/thread_state.h"
#include "messages/window_registry.h"

namespace win32::messages {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
};

Registry& registry() {
  static Immortal<Registry> instance;
  return instance.get();
}

thread_local std::shared_ptr<MessageQueue> t_queue;
thread_local MessageQueue* t_own_queue = nullptr;  // t_queue, read without an initialisation check

// Runs once when the owner is over for the layer (possibly on the thread calling
// TerminateThread): its windows go, and its queue takes nothing more.
void end_queue(const std::weak_ptr<MessageQueue>& weak) {
  auto queue = weak.lock();
  if (!queue)
    return;
  destroy_windows_of(queue->owner());
  queue->close();
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  auto found = r.queues.find(queue->owner());
  // The id may have been registered again with a newer queue, which must stay.
  if (found != r.queues.end() && found->second == queue)
    r.queues.erase(found);
}

}  // namespace

std::shared_ptr<MessageQueue> current_queue() {
  if (t_queue)
    return t_queue;
  kernel::ThreadState& self = kernel::ThreadState::current();
  auto queue = std::make_shared<MessageQueue>(self.id());
  {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.queues[self.id()] = queue;
  }
  t_queue = queue;
  t_own_queue = queue.get();
  // A weak pointer, so that the hook does not keep the queue alive.
  self.at_end([weak = std::weak_ptr<MessageQueue>(queue)] { end_queue(weak); });
  return queue;
}

MessageQueue& own_queue() {
  if (t_own_queue != nullptr)
    return *t_own_queue;
  // The reference outlives the returned pointer because t_queue holds the queue too.
  return *current_queue();
}

DWORD post_to_thread(DWORD thread_id, const MSG& message) {
  Registry& r = registry();
  std::lock_guard guard(r.mutex);
  auto found = r.queues.find(thread_id);
  if (found == r.queues.end())
    return ERROR_INVALID_THREAD_ID;
  return found->second->post(message);
}

}  // namespace win32::messages
