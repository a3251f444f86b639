#include "Interpreter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace modemsim {
namespace {

// A vanishing device keeps the line up this long after its last byte, so that a client gets the
// whole reply before the hang-up: a terminal drops unread bytes when its other end closes, and a
// client that waits for 250 ms of quiet before it takes a block must have taken it by then.
constexpr std::chrono::milliseconds kHangupGrace{500};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A missing number means 0. Large numbers are clamped: no command takes one that big, so the
// clamp only keeps the arithmetic defined and the command still fails its range check.
int TakeNumber(std::string_view body, std::size_t& i) {
  int value = 0;
  while (i < body.size() && IsDigit(body[i])) {
    value = std::min(value * 10 + (body[i] - '0'), 1'000'000);
    ++i;
  }
  return value;
}

}  // namespace

Interpreter::Interpreter(const Profile& profile) : profile_(profile) {
  Reset();
}

void Interpreter::RestoreDefaults() {
  echo_ = profile_.echo;
  verbose_ = true;
  quiet_ = false;
  s3_ = 13;
  s4_ = 10;
  s5_ = 8;
}

void Interpreter::Reset() {
  RestoreDefaults();
  prefix_ = Prefix::None;
  body_.clear();
  overlong_ = false;
  last_body_.clear();
  hung_up_ = false;
}

int Interpreter::Register(int number) const {
  switch (number) {
    case 3:
      return s3_;
    case 4:
      return s4_;
    case 5:
      return s5_;
    default:
      return -1;
  }
}

std::vector<Emission> Interpreter::Hear(std::string_view bytes) {
  std::vector<Emission> out;
  if (!profile_.hears || hung_up_) {
    return out;
  }
  std::string echo;
  for (char c : bytes) {
    // A device that has just hung up hears nothing more, not even the rest of this chunk.
    if (hung_up_) {
      break;
    }
    HearOne(c, echo, out);
  }
  if (!echo.empty()) {
    out.push_back(Emission{std::move(echo)});
  }
  return out;
}

void Interpreter::HearOne(char c, std::string& echo, std::vector<Emission>& out) {
  // Echo is decided before the character acts, so the line "ATE0" is itself echoed.
  if (echo_ || !profile_.answers) {
    echo.push_back(c);
  }
  if (!profile_.answers) {
    return;
  }
  auto run = [&](const std::string& body) {
    if (!echo.empty()) {
      out.push_back(Emission{std::move(echo)});
      echo.clear();
    }
    RunLine(body, false, out);
  };
  auto run_refused = [&]() {
    if (!echo.empty()) {
      out.push_back(Emission{std::move(echo)});
      echo.clear();
    }
    RunLine({}, true, out);
  };
  const int code = static_cast<unsigned char>(c);
  switch (prefix_) {
    case Prefix::None:
      if (c == 'A' || c == 'a') {
        prefix_ = Prefix::SawA;
        prefix_case_ = c;
      }
      return;
    case Prefix::SawA:
      if ((c == 'T' && prefix_case_ == 'A') || (c == 't' && prefix_case_ == 'a')) {
        prefix_ = Prefix::InLine;
        body_.clear();
        overlong_ = false;
      } else if (c == '/') {
        prefix_ = Prefix::None;
        const std::string repeated = last_body_;
        run(repeated);
      } else if (c == 'A' || c == 'a') {
        prefix_case_ = c;
      } else {
        prefix_ = Prefix::None;
      }
      return;
    case Prefix::InLine:
      if (code == s3_) {
        prefix_ = Prefix::None;
        if (overlong_) {
          // The line is refused whole; the last good line stays what A/ repeats.
          overlong_ = false;
          run_refused();
          return;
        }
        last_body_ = body_;
        run(body_);
      } else if (code == s5_) {
        // Backspace edits the body only; it never eats the "AT" prefix.
        if (!body_.empty()) {
          body_.pop_back();
        }
      } else if (code < 32 || code == 127 || c == ' ') {
        // Other control characters and spaces are ignored in a command line.
      } else if (static_cast<int>(body_.size()) >= profile_.line_limit) {
        overlong_ = true;
      } else {
        body_.push_back(static_cast<char>(std::toupper(code)));
      }
      return;
  }
}

void Interpreter::RunLine(const std::string& body, bool refused, std::vector<Emission>& out) {
  std::vector<std::string> texts;
  const Result result = refused ? Result::Error : Execute(body, texts);
  const std::string reply = Frame(texts, result);
  if (!reply.empty()) {
    if (profile_.split_pause.count() > 0 && reply.size() >= 2) {
      const std::size_t half = reply.size() / 2;
      out.push_back(Emission{reply.substr(0, half), profile_.answer_delay});
      out.push_back(Emission{reply.substr(half), profile_.split_pause});
    } else {
      out.push_back(Emission{reply, profile_.answer_delay});
    }
  }
  if (profile_.hangs_up) {
    hung_up_ = true;
    out.push_back(Emission{{}, kHangupGrace, true});
  }
}

Interpreter::Result Interpreter::Execute(std::string_view body, std::vector<std::string>& texts) {
  std::size_t i = 0;
  while (i < body.size()) {
    const char command = body[i++];
    switch (command) {
      case 'E':
      case 'V':
      case 'Q': {
        const int n = TakeNumber(body, i);
        if (n > 1) {
          return Result::Error;
        }
        bool& flag = command == 'E' ? echo_ : command == 'V' ? verbose_ : quiet_;
        flag = n == 1;
        break;
      }
      case 'Z': {
        if (TakeNumber(body, i) > 1) {
          return Result::Error;
        }
        RestoreDefaults();
        break;
      }
      case '&': {
        if (i >= body.size() || body[i] != 'F') {
          return Result::Error;
        }
        ++i;
        if (TakeNumber(body, i) != 0) {
          return Result::Error;
        }
        RestoreDefaults();
        break;
      }
      case 'I': {
        const int n = TakeNumber(body, i);
        if (n < static_cast<int>(profile_.info.size()) && !profile_.info[n].empty()) {
          texts.emplace_back(profile_.info[n]);
        } else if (!profile_.unknown_info_ok) {
          return Result::Error;
        }
        break;
      }
      case 'H': {
        const int n = TakeNumber(body, i);
        if (std::find(profile_.hangup_ok.begin(), profile_.hangup_ok.end(), n) ==
            profile_.hangup_ok.end()) {
          return Result::Error;
        }
        break;
      }
      case 'S': {
        const int number = TakeNumber(body, i);
        int* reg = number == 3 ? &s3_ : number == 4 ? &s4_ : number == 5 ? &s5_ : nullptr;
        if (reg == nullptr || i >= body.size()) {
          return Result::Error;
        }
        if (body[i] == '?') {
          ++i;
          char value[8];
          std::snprintf(value, sizeof value, "%03d", *reg);
          texts.emplace_back(value);
        } else if (body[i] == '=') {
          ++i;
          const int value = TakeNumber(body, i);
          if (value > 127) {
            return Result::Error;
          }
          *reg = value;
        } else {
          return Result::Error;
        }
        break;
      }
      case '+': {
        const std::size_t name_start = i;
        while (i < body.size() && body[i] != ';' && body[i] != '=' && body[i] != '?') {
          ++i;
        }
        const std::string_view name = body.substr(name_start, i - name_start);
        const std::string_view rest = body.substr(i);
        const bool test = rest.starts_with("=?");
        if (!test && !rest.empty() && rest[0] != ';') {
          return Result::Error;  // identification commands take no parameters and have no value
        }
        if (test) {
          i += 2;
        }
        std::string_view answer;
        if (name == "GMI" || name == "CGMI") {
          answer = profile_.manufacturer;
        } else if (name == "GMM" || name == "CGMM") {
          answer = profile_.model;
        } else if (name == "GMR" || name == "CGMR") {
          answer = profile_.revision;
        }
        if (answer.empty()) {
          return Result::Error;
        }
        if (!test) {
          texts.emplace_back(answer);
        }
        break;
      }
      case ';':
        break;
      default:
        return Result::Error;
    }
  }
  return Result::Ok;
}

std::string Interpreter::Frame(const std::vector<std::string>& texts, Result result) const {
  const char cr = static_cast<char>(s3_);
  const char lf = static_cast<char>(s4_);
  std::string reply;
  for (const std::string& text : texts) {
    if (verbose_) {
      reply += {cr, lf};
    }
    reply += text;
    reply += {cr, lf};
  }
  if (!quiet_) {
    if (verbose_) {
      reply += {cr, lf};
      reply += result == Result::Ok ? "OK" : "ERROR";
      reply += {cr, lf};
    } else {
      reply += result == Result::Ok ? '0' : '4';
      reply += cr;
    }
  }
  return reply;
}

}  // namespace modemsim
