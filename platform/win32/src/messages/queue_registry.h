// Which threads have a message queue: a thread gets one at its first PeekMessageA or
// GetMessageA (or window, timer or wake descriptor), and loses it when it ends, so that a post
// before the one or after the other fails with ERROR_INVALID_THREAD_ID.
#pragma once

#include <memory>

#include "messages/message_queue.h"

namespace win32::messages {

// The calling thread's queue, made and registered on first use.
std::shared_ptr<MessageQueue> current_queue();

// The queue of a live thread that has one; call with the kernel lock held.
MessageQueue* find_queue_locked(DWORD thread_id);

}  // namespace win32::messages
