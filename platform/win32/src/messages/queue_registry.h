// Which threads have a message queue: a thread gets one at its first PeekMessageA or
// GetMessageA (or window, timer or wake descriptor), and loses it when it ends, so that a post
// before the one or after the other fails with ERROR_INVALID_THREAD_ID.
#pragma once

#include <memory>

#include "messages/message_queue.h"

namespace win32::messages {

// The calling thread's queue, made and registered on first use.
std::shared_ptr<MessageQueue> current_queue();
// The same, for the calling thread's own use while it runs, without a copy of the shared_ptr.
MessageQueue& own_queue();

// Posts to the queue of a live thread that has one: the queue's answer, or
// ERROR_INVALID_THREAD_ID. A thread's end cannot come between finding its queue and the post:
// the queue is closed before it leaves the registry, and a closed queue refuses the post.
DWORD post_to_thread(DWORD thread_id, const MSG& message);

}  // namespace win32::messages
