/*
 * Decides when a port's queued reads, queued writes and single wait end, and with what result,
 * without touching the device itself. The caller feeds in the time, received bytes and the outcome
 * of each send, and gets back the next piece to send, the next deadline and the events to signal.
 * Received bytes go to the read at the head of the queue first and then to the input buffer, while
 * line events gather until a wait takes them. Nothing here locks, so calls must be serialized by
 * the caller.
 */
#include "serial/port_rules.h"

#include <algorithm>
#include <cstring>

namespace win32::serial {

PortRules::PortRules(const DCB& dcb, EventClosed event_closed)
    : event_closed_(std::move(event_closed)), dcb_(dcb) {}

// ---- Settings and what stands ----------------------------------------------------------------

bool PortRules::set_mask(DWORD mask) {
  // True is returned only when EV_TXEMPTY becomes watched by this call and the device has not
  // gone.
  const bool watched_tx_empty = (mask_ & EV_TXEMPTY) != 0;
  mask_ = mask;
  // Events gathered under the old mask are dropped, so the next wait cannot end on one of them.
  history_ = 0;
  if (wait_ != nullptr) {
    // A pending wait ends successfully with an event word of 0.
    RequestPtr w = std::move(wait_);
    wait_.reset();
    w->event_result = 0;
    finish(w, 0);
  }
  return !watched_tx_empty && (mask & EV_TXEMPTY) != 0 && gone_ == 0;
}

void PortRules::set_queues(DWORD in_queue, DWORD out_queue) {
  in_queue_ = in_queue;
  out_queue_ = out_queue;
}

// Only requests still queued are found; null means none is pending. If several share the
// OVERLAPPED, the wait wins over writes, writes over reads, and a later one over an earlier.
RequestPtr PortRules::find(const OVERLAPPED* overlapped) const {
  RequestPtr pending;
  for (const auto* queue : {&reads_, &writes_}) {
    for (const RequestPtr& r : *queue) {
      if (r->overlapped == overlapped)
        pending = r;
    }
  }
  if (wait_ != nullptr && wait_->overlapped == overlapped)
    pending = wait_;
  return pending;
}

std::size_t PortRules::input_limit() const {
  // The floor of 64 leaves room for input even when the queue size was set to 0.
  return std::max<std::size_t>(in_queue_, 64);
}

std::size_t PortRules::buffer_room() const {
  const std::size_t limit = input_limit();
  // A smaller queue size may be set while more bytes are held; with 100 held and a limit of 64 the
  // unsigned subtraction would wrap.
  return input_.size() < limit ? limit - input_.size() : 0;
}

std::size_t PortRules::input_room() const {
  std::size_t room = buffer_room();
  // The head read's unfilled part counts as room too: a limit of 4096 with 4000 held and a read of
  // 200 that has 50 gives 96 + 150 = 246.
  if (!reads_.empty())
    room += reads_.front()->size - reads_.front()->done;
  return room;
}

PortRules::Interest PortRules::interest() const {
  return {input_room() > 0, write_blocked_ && !writes_.empty()};
}

std::optional<PortRules::Time> PortRules::next_deadline() const {
  std::optional<Time> next;
  auto consider = [&](const std::optional<Time>& t) {
    if (t && (!next || *t < *next))
      next = t;
  };
  // service_reads does nothing while reads are stalled, so their deadlines would only wake the
  // caller for no effect.
  if (!reads_.empty() && !reads_stalled_) {
    consider(reads_.front()->total_deadline);
    consider(reads_.front()->interval_deadline);
  }
  if (!writes_.empty())
    consider(writes_.front()->total_deadline);
  consider(tx_empty_.next());
  return next;
}

DWORD PortRules::take_errors() {
  const DWORD errors = std::exchange(errors_, 0);
  error_abort_ = false;
  return errors;
}

std::size_t PortRules::unwritten() const {
  std::size_t out = 0;
  for (const RequestPtr& w : writes_)
    out += w->size - w->done;
  return out;
}

std::vector<PortRules::Signal> PortRules::take_signals() {
  std::vector<Signal> signals;
  signals.swap(signals_);
  return signals;
}

bool PortRules::take_ended() {
  return std::exchange(ended_, false);
}

// ---- Reads and the wait ----------------------------------------------------------------------

DWORD PortRules::settle_wait(const RequestPtr& request) {
  // A wait that already found its event stands even with an empty mask. One still pending could
  // not be ended by a line event, so it is refused here, bypassing finish, and no event is
  // signalled for it.
  if (!request->finished && mask_ == 0) {
    wait_.reset();
    if (request->overlapped != nullptr)
      end_overlapped(request->overlapped, 0, ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  return 0;
}

void PortRules::advance(Time now) {
  turn_over_ = false;
  sent_in_turn_ = false;
  service_reads(now);
  service_wait();
}

void PortRules::received(Received in, Time now) {
  reads_stalled_ = in.reads_stalled;
  // The flag adds up over calls and stands until service_reads spends it on one read.
  end_read_ = end_read_ || in.end_read;
  if (in.event_word)
    forced_event_ = in.event_word;
  if (!in.bytes.empty()) {
    std::string& bytes = in.bytes;
    // NULs go before the room is measured, so discarded bytes cannot cause an overflow.
    if (dcb_.fNull)
      bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    const std::size_t room = input_room();
    // With room for 10 and 12 bytes arriving, the last 2 are lost and CE_RXOVER is reported.
    if (bytes.size() > room) {
      bytes.resize(room);
      in.errors |= CE_RXOVER;
    }
    if (!bytes.empty()) {
      DWORD events = EV_RXCHAR;
      if (bytes.find(dcb_.EvtChar) != std::string::npos)
        events |= EV_RXFLAG;
      if (input_.empty())
        input_ = std::move(bytes);
      else
        input_ += bytes;
      raise(events);
      service_reads(now);
    }
  }
  if (in.events != 0)
    raise(in.events);
  // Errors follow the bytes: with fAbortOnError they abort the reads still queued, and a read
  // these bytes completed has already ended successfully.
  if (in.errors != 0)
    add_errors(in.errors);
  if (in.gone != 0)
    go_away(in.gone);
}

// Offers memory the device can be read into directly: the rest of the head read's buffer, then the
// spare buffer. Nothing is returned when the bytes need filtering, reads are stalled or there is
// no room; received() then takes the bytes.
std::optional<Landing> PortRules::landing(const PortRequest* calling) {
  if (dcb_.fNull || reads_stalled_)
    return std::nullopt;
  const std::size_t room = buffer_room();
  Landing landing;
  if (!reads_.empty()) {
    PortRequest& head = *reads_.front();
    // Bytes already buffered must be delivered first, and a read not yet begun has no timeout
    // plan.
    if (!input_.empty() || !head.begun)
      return std::nullopt;
    // The caller of a ReadFile still under way owns its buffer; bytes for a read its owner gave
    // up stay for the next read, and take the long way.
    if (&head != calling && abandoned(head))
      return std::nullopt;
    landing.first = head.read_to + head.done;
    landing.first_size = head.size - head.done;
  }
  if (room + landing.first_size == 0)
    return std::nullopt;
  if (room > 0 && spare_.size() < room)
    spare_.resize(input_limit());
  landing.second = spare_.data();
  landing.second_size = room;
  landing_ = landing;
  return landing;
}

void PortRules::landed(const Landed& got, Time now) {
  reads_stalled_ = false;
  // The caller's buffer fills first: 90 bytes landing on a first part of 70 leave 20 in the spare
  // buffer. The head read must still be the one landing() saw.
  const std::size_t first = std::min(got.bytes, landing_.first_size);
  const std::size_t rest = got.bytes - first;
  if (got.bytes > 0) {
    DWORD events = EV_RXCHAR;
    // raise() would discard an unwatched EV_RXFLAG, so the search is skipped.
    if ((mask_ & EV_RXFLAG) != 0) {
      const auto has_flag = [&](const char* from, std::size_t n) {
        return n > 0 && std::memchr(from, dcb_.EvtChar, n) != nullptr;
      };
      if (has_flag(landing_.first, first) || has_flag(landing_.second, rest))
        events |= EV_RXFLAG;
    }
    if (first > 0) {
      // The head read took them as they came, as service_reads() would have handed them on.
      PortRequest& head = *reads_.front();
      head.done += static_cast<DWORD>(first);
      if (head.plan.interval)
        head.interval_deadline = now + *head.plan.interval;
    }
    input_.append(landing_.second, rest);
    raise(events);
    service_reads(now);
  }
  landing_ = {};
  if (got.gone != 0)
    go_away(got.gone);
}

// Serves reads strictly in order and stops at the first that must keep waiting. A read's timers
// start when it reaches the head, so time spent queued behind another does not count.
void PortRules::service_reads(Time now) {
  if (reads_stalled_)
    return;
  // The head is taken off the queue (moved, not copied: no count traffic) only once it ends.
  const auto pop_head = [this] {
    RequestPtr head = std::move(reads_.front());
    reads_.pop_front();
    return head;
  };
  while (!reads_.empty()) {
    PortRequest* const r = reads_.front().get();
    if (!r->begun) {
      r->begun = true;
      r->plan = plan_read(timeouts_, r->size);
      if (r->plan.total)
        r->total_deadline = now + *r->plan.total;
    }
    const std::size_t take = std::min<std::size_t>(input_.size(), r->size - r->done);
    // Bytes for a request its owner gave up stay for the next read.
    if (take > 0 && abandoned(*r)) {
      finish(pop_head(), ERROR_OPERATION_ABORTED);
      continue;
    }
    if (take > 0) {
      std::memcpy(r->read_to + r->done, input_.data(), take);
      input_.erase(0, take);
      r->done += static_cast<DWORD>(take);
      // The interval runs from the latest byte: every burst restarts it.
      if (r->plan.interval)
        r->interval_deadline = now + *r->plan.interval;
    }
    // Each of these ends is a success, a timeout included: a read of 100 that holds 30 at its
    // deadline returns 30. A read of size 0 ends at once.
    bool end = r->done == r->size || r->plan.immediate ||
               (r->plan.return_on_first_byte && r->done > 0) ||
               (r->total_deadline && now >= *r->total_deadline) ||
               (r->interval_deadline && now >= *r->interval_deadline);
    // The flag is spent only on a read that would otherwise go on waiting.
    if (!end && end_read_) {
      end = true;
      end_read_ = false;
    }
    if (!end)
      return;
    finish(pop_head(), 0);
  }
}

void PortRules::service_wait() {
  if (wait_ == nullptr)
    return;
  // A forced event word goes out regardless of the mask, and the gathered history stays for the
  // next wait.
  if (forced_event_) {
    wait_->event_result = *std::exchange(forced_event_, std::nullopt);
  } else if (history_ != 0) {
    wait_->event_result = std::exchange(history_, 0);
  } else {
    return;
  }
  RequestPtr w = std::move(wait_);
  wait_.reset();
  finish(w, 0);
}

void PortRules::raise(DWORD events) {
  // Without a wait pending, watched events add up: EV_RXCHAR and then EV_ERR reach the next wait
  // as one word.
  history_ |= events & mask_;
  service_wait();
}

void PortRules::add_errors(DWORD errors) {
  errors_ |= errors;
  if (dcb_.fAbortOnError) {
    // The flag stays set until take_errors() collects the errors. A pending wait is not aborted.
    error_abort_ = true;
    abort_reads(ERROR_OPERATION_ABORTED);
    abort_writes(ERROR_OPERATION_ABORTED);
  }
}

// ---- Writes and EV_TXEMPTY -------------------------------------------------------------------

std::optional<PortRules::Output> PortRules::output(Time now) {
  while (!writes_.empty()) {
    const RequestPtr& w = writes_.front();
    if (!w->begun) {
      w->begun = true;
      if (auto total = write_total_timeout(timeouts_, w->size))
        w->total_deadline = now + *total;
    }
    // Also ends a write of size 0, which therefore never reaches the device.
    if (w->done == w->size) {
      end_write(now);
      continue;
    }
    if (write_blocked_) {
      // A blocked write that times out ends successfully with the bytes sent so far.
      if (w->total_deadline && now >= *w->total_deadline) {
        end_write(now);
        continue;
      }
      return std::nullopt;
    }
    if (turn_over_)
      return std::nullopt;
    return Output{w->write_from + w->done, w->size - w->done};
  }
  // The queue drained in this turn: the device's own queue is to be watched for EV_TXEMPTY.
  if (std::exchange(sent_in_turn_, false))
    tx_look_now_ = true;
  return std::nullopt;
}

// Books the outcome of the piece output() handed out. A write left incomplete closes the turn, and
// output() offers nothing more until advance() opens the next.
void PortRules::taken(const Sent& sent, Time now) {
  if (writes_.empty())
    return;
  writes_stalled_ = sent.stalled;
  if (sent.gone != 0) {
    sent_in_turn_ = false;
    turn_over_ = true;
    go_away(sent.gone);
    return;
  }
  const RequestPtr& w = writes_.front();
  w->done += static_cast<DWORD>(sent.bytes);
  if (sent.wait_writable)
    write_blocked_ = true;
  bool end = w->done == w->size || sent.finish_now;
  if (!end && w->total_deadline && now >= *w->total_deadline)
    end = true;
  if (!end) {
    turn_over_ = true;
    return;
  }
  end_write(now);
}

void PortRules::end_write(Time /*now*/) {
  const RequestPtr w = writes_.front();
  writes_.pop_front();
  // Only a write that sent something makes the drained queue worth a look for EV_TXEMPTY.
  sent_in_turn_ = sent_in_turn_ || w->done > 0;
  finish(w, 0);
}

// False asks for the first look after a drain, true for a repeat that has come due, and nothing
// means no look now.
std::optional<bool> PortRules::tx_look(Time now) {
  // Nobody can be told: no looking (a system call per write) until the mask asks for it.
  const bool watched = (mask_ & EV_TXEMPTY) != 0;
  if (std::exchange(tx_look_now_, false)) {
    if (watched)
      return false;
    tx_empty_.stop();
  }
  if (tx_empty_.take_due(now) && writes_.empty() && watched)
    return true;
  return std::nullopt;
}

void PortRules::tx_queue(std::size_t queued, Time now, bool again) {
  if ((mask_ & EV_TXEMPTY) == 0) {
    tx_empty_.stop();
    return;
  }
  if (tx_empty_.saw(queued, now, again, dcb_.BaudRate))
    raise(EV_TXEMPTY);
}

// ---- Ending requests -------------------------------------------------------------------------

bool PortRules::abandoned(PortRequest& request) {
  if (request.event == nullptr || request.orphaned)
    return request.orphaned;
  // The answer is kept once it is true: a request given up stays given up, and the closed handle
  // is not asked about again.
  request.orphaned = event_closed_(request.event);
  return request.orphaned;
}

void PortRules::finish(const RequestPtr& request, DWORD error) {
  // Set even for an abandoned request, whose own memory must not be written past the check below.
  request->finished = true;
  request->error = error;
  ended_ = true;
  if (abandoned(*request))
    return;
  if (request->kind == PortRequest::Kind::kWait && error == 0)
    *request->event_word = request->event_result;
  if (OVERLAPPED* overlapped = request->overlapped) {
    // The status is the last thing written or read of the OVERLAPPED: its owner may take it back
    // once GetOverlappedResult has read it, so the event is the one the request began with.
    end_overlapped(overlapped, request->done, error);
    // Events are only noted here; the caller collects them with take_signals() and sets them.
    if (request->event != nullptr)
      signals_.emplace_back(request, request->event);
  }
}

void PortRules::abort_reads(DWORD error) {
  auto reads = std::move(reads_);
  reads_.clear();
  for (const RequestPtr& r : reads)
    finish(r, error);
}

void PortRules::abort_writes(DWORD error) {
  auto writes = std::move(writes_);
  writes_.clear();
  for (const RequestPtr& w : writes)
    finish(w, error);
}

void PortRules::abort_wait(DWORD error) {
  if (wait_ == nullptr)
    return;
  RequestPtr w = std::move(wait_);
  wait_.reset();
  finish(w, error);
}

void PortRules::abort_all(DWORD error) {
  abort_reads(error);
  abort_writes(error);
  abort_wait(error);
}

// A read that already holds bytes ends with them (nothing received is lost); everything else
// fails with the device's code, and so does every later request.
void PortRules::go_away(DWORD error) {
  // The first code stays; later reports of the loss change nothing.
  if (gone_ != 0)
    return;
  gone_ = error;
  auto reads = std::move(reads_);
  reads_.clear();
  for (const RequestPtr& r : reads)
    finish(r, r->done > 0 ? 0 : error);
  abort_writes(error);
  abort_wait(error);
}

void PortRules::cancel(std::thread::id issuer) {
  auto cancel_in = [&](std::deque<RequestPtr>& queue) {
    std::deque<RequestPtr> kept;
    for (const RequestPtr& r : queue) {
      if (r->issuer == issuer)
        finish(r, ERROR_OPERATION_ABORTED);
      else
        kept.push_back(r);
    }
    queue.swap(kept);
  };
  // A stalled queue is left whole, here as in purge(). Requests of other threads keep their order.
  if (!reads_stalled_)
    cancel_in(reads_);
  if (!writes_stalled_)
    cancel_in(writes_);
  if (wait_ != nullptr && wait_->issuer == issuer)
    abort_wait(ERROR_OPERATION_ABORTED);
}

void PortRules::purge(DWORD flags) {
  if ((flags & PURGE_TXABORT) && !writes_stalled_)
    abort_writes(ERROR_OPERATION_ABORTED);
  if ((flags & PURGE_RXABORT) && !reads_stalled_)
    abort_reads(ERROR_OPERATION_ABORTED);
  // Drops only what is buffered; bytes already copied into a read stay with it.
  if (flags & PURGE_RXCLEAR)
    input_.clear();
}

}  // namespace win32::serial
