/*
 * Turns the time-out members and one request's byte count into durations, with no clock and no
 * stored state; reads test two MAXDWORD special cases before the general rule, whose total formula
 * writes share.
 */
#include "serial/timeouts.h"

#include <cstdint>

namespace win32::serial {
namespace {

// Computed in 64 bits: multiplier x bytes overflows 32 bits for ordinary values.
std::optional<Millis> total_of(DWORD multiplier, DWORD constant, DWORD bytes) {
  // No value means no limit, unlike a limit of 0 ms, which a multiplier of 10 with 0 bytes gives.
  if (multiplier == 0 && constant == 0)
    return std::nullopt;
  const std::uint64_t ms = std::uint64_t{multiplier} * bytes + constant;
  return Millis(static_cast<Millis::rep>(ms));
}

}  // namespace

ReadPlan plan_read(const COMMTIMEOUTS& t, DWORD bytes) {
  ReadPlan plan;
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
      t.ReadTotalTimeoutConstant == 0) {
    plan.immediate = true;
    return plan;
  }
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
      t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
    plan.return_on_first_byte = true;
    plan.total = Millis(t.ReadTotalTimeoutConstant);
    return plan;
  }
  plan.total = total_of(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, bytes);
  // A MAXDWORD interval that matched neither case above is kept as an ordinary interval, about
  // 49.7 days.
  if (t.ReadIntervalTimeout != 0)
    plan.interval = Millis(t.ReadIntervalTimeout);
  return plan;
}

std::optional<Millis> write_total_timeout(const COMMTIMEOUTS& t, DWORD bytes) {
  return total_of(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, bytes);
}

}  // namespace win32::serial
