/*
 * Merges the decoded data and its marks into one byte stream in a single forward pass: each mark
 * is classified, and its kind decides which flags are raised and whether a byte is stored.
 * Classifying uses up the counters, which are a copy, so the caller's own stay as they were.
 */
#include "serial/line_errors.h"

namespace win32::serial {
namespace {

enum class Kind { kParity, kFrame, kBreak };

Kind classify(const Mark& mark, const DCB& dcb, std::optional<ErrorCounts>& counts) {
  if (counts) {
    if (mark.byte == 0 && counts->brk > 0) {
      --counts->brk;
      return Kind::kBreak;
    }
    // With parity 1 and frame 1, the first non-zero mark counts as a parity error and the second
    // as a framing error; a third finds both spent and goes by the DCB's parity.
    if (counts->parity > 0) {
      --counts->parity;
      return Kind::kParity;
    }
    if (counts->frame > 0) {
      --counts->frame;
      return Kind::kFrame;
    }
  }
  if (mark.byte == 0 && !counts)
    return Kind::kBreak;
  return dcb.Parity != NOPARITY ? Kind::kParity : Kind::kFrame;
}

}  // namespace

LineOutcome apply_line_rules(const std::string& data, const std::vector<Mark>& marks,
                             const DCB& dcb, std::optional<ErrorCounts> counts) {
  LineOutcome out;
  out.bytes.reserve(data.size() + marks.size());
  std::size_t next = 0;
  for (const Mark& mark : marks) {
    // Positions count good bytes only, so marks must come in ascending order: "abc" with a mark at
    // 1 gives "a", the marked byte, then "bc".
    out.bytes.append(data, next, mark.position - next);
    next = mark.position;
    switch (classify(mark, dcb, counts)) {
      case Kind::kBreak:
        out.errors |= CE_BREAK;
        out.events |= EV_BREAK;
        break;
      case Kind::kFrame:
        out.errors |= CE_FRAME;
        out.bytes.push_back(static_cast<char>(mark.byte));
        break;
      case Kind::kParity:
        if (dcb.fParity) {
          out.errors |= CE_RXPARITY;
          out.bytes.push_back(dcb.fErrorChar ? dcb.ErrorChar : static_cast<char>(mark.byte));
        } else {
          out.bytes.push_back(static_cast<char>(mark.byte));
        }
        break;
    }
  }
  out.bytes.append(data, next, std::string::npos);
  if (counts) {
    if (counts->overrun > 0)
      out.errors |= CE_OVERRUN;
    if (counts->buf_overrun > 0)
      out.errors |= CE_RXOVER;
  }
  if (out.errors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY))
    out.events |= EV_ERR;
  return out;
}

}  // namespace win32::serial
