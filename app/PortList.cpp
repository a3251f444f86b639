/*
 * Turns the user's port list into ports in written order, or into one message saying why it is
 * refused. ParsePortList cuts the text at commas, reads each item as a range and has ComNumber
 * check both names. The first bad item ends the parse, and the ports gathered so far are dropped.
 */
#include "PortList.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// The number of "COMn" (any case, no leading zero), or nothing.
std::optional<unsigned> ComNumber(std::string_view Name) {
  // Allows "COM" and one to three digits, which also keeps stoul from overflowing: it sees 999 at
  // most, and the LastComNumber test then refuses anything above 256.
  if (Name.size() < 4 || Name.size() > 6) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(Name[i])) != "COM"[i]) {
      return std::nullopt;
    }
  }
  const std::string_view Digits = Name.substr(3);
  if (Digits[0] == '0' || !std::all_of(Digits.begin(), Digits.end(), [](char C) {
        return std::isdigit(static_cast<unsigned char>(C)) != 0;
      })) {
    return std::nullopt;
  }
  const unsigned Number = static_cast<unsigned>(std::stoul(std::string(Digits)));
  if (Number > LastComNumber) {
    return std::nullopt;
  }
  return Number;
}

TPortListParse Refused(std::string Error) {
  return {std::nullopt, std::move(Error)};
}

}  // namespace

TPortListParse ParsePortList(std::string_view Text) {
  std::vector<TPort> Ports;
  std::set<unsigned> Listed;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = Text.find(',', Start);
    const std::string_view Item = Text.substr(
        Start, Comma == std::string_view::npos ? std::string_view::npos : Comma - Start);
    // A single name is a range of itself: "COM3" gives First and Last 3. Only the first dash
    // splits, so "COM1-COM2-COM3" leaves "COM2-COM3" as the last name, which is refused.
    const std::size_t Dash = Item.find('-');
    const std::string_view FirstName = Item.substr(0, Dash);
    const std::string_view LastName =
        Dash == std::string_view::npos ? FirstName : Item.substr(Dash + 1);
    const std::optional<unsigned> First = ComNumber(FirstName);
    const std::optional<unsigned> Last = ComNumber(LastName);
    if (!First || !Last) {
      return Refused("'" + std::string(Item) + "' is not a COM name or range (COM1 to COM256)");
    }
    if (*Last < *First) {
      return Refused("the range '" + std::string(Item) + "' runs downwards");
    }
    for (unsigned Number = *First; Number <= *Last; ++Number) {
      // Overlapping ranges are caught as well as repeated names: "COM1-COM3,COM2" fails here at
      // COM2.
      if (!Listed.insert(Number).second) {
        return Refused("COM" + std::to_string(Number) + " is listed twice");
      }
      Ports.push_back(static_cast<TPort>(Number));
    }
    if (Comma == std::string_view::npos) {
      return {Ports, {}};
    }
    // After a trailing comma Start equals the text's length; substr then gives an empty item,
    // which ComNumber refuses.
    Start = Comma + 1;
  }
}

std::vector<TPort> WindowPorts() {
  return {tptOne, tptTwo, tptThree, tptFour, tptFive, tptSix, tptSeven, tptEight};
}

// Relies on a TPort's numeric value being its COM number, as the casts in ParsePortList do.
std::string PortName(TPort Port) {
  return "COM" + std::to_string(static_cast<unsigned>(Port));
}
