#include "Gui.h"

#include <vcl/TApplication.h>

#include <QGuiApplication>

#include <array>
#include <cstdlib>

namespace vcl::detail {

namespace {

// Windows-1252 at 0x80..0x9F; the rest of the code page is Latin-1. The five holes (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) show as the C1 control of the same number, as Windows does.
constexpr std::array<char16_t, 32> kHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// System colours as the classic Windows desktop shows them.
QColor SystemColor(unsigned Index) {
  switch (Index) {
    case 5:  // COLOR_WINDOW
      return QColor(255, 255, 255);
    case 8:   // COLOR_WINDOWTEXT
    case 18:  // COLOR_BTNTEXT
      return QColor(0, 0, 0);
    case 15:  // COLOR_BTNFACE
      return QColor(212, 208, 200);
    case 16:  // COLOR_BTNSHADOW
      return QColor(128, 128, 128);
    case 20:  // COLOR_BTNHIGHLIGHT
      return QColor(255, 255, 255);
    default:
      return QColor(192, 192, 192);
  }
}

}  // namespace

void EnsureGui() {
  Application->Initialize();
}

bool HeadlessPlatform() {
  const QString Name = QGuiApplication::platformName();
  return Name == QLatin1String("offscreen") || Name == QLatin1String("minimal");
}

QColor ToQColor(TColor Color) {
  const auto Bits = static_cast<unsigned>(Color);
  if ((Bits & 0xFF000000u) == 0xFF000000u) {
    return SystemColor(Bits & 0xFFu);
  }
  // Delphi colours are 0x00BBGGRR.
  return QColor(static_cast<int>(Bits & 0xFFu), static_cast<int>((Bits >> 8) & 0xFFu),
                static_cast<int>((Bits >> 16) & 0xFFu));
}

QFont ToQFont(const TFont& Font) {
  QFont Result;
  const QString Family = QString::fromLatin1(Font.Name().c_str());
  // The Windows families of old designs, shown with fonts a Debian desktop has; the first that
  // exists wins (Liberation Sans and Arimo are metric-compatible with Arial, Nimbus Sans with
  // Helvetica; DejaVu Sans is always there).
  Result.setFamilies({Family, QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
  // Negative: the character height in pixels (the em); positive: the cell height, of which a
  // sans-serif's em is about five sixths.
  const int Height = Font.Height();
  Result.setPixelSize(Height < 0 ? -Height : (Height * 5 + 3) / 6 + (Height == 0 ? 11 : 0));
  Result.setBold(Font.Style().Contains(fsBold));
  Result.setItalic(Font.Style().Contains(fsItalic));
  Result.setUnderline(Font.Style().Contains(fsUnderline));
  Result.setStrikeOut(Font.Style().Contains(fsStrikeOut));
  return Result;
}

QChar FromAnsi(char Byte) {
  const auto Code = static_cast<unsigned char>(Byte);
  if (Code >= 0x80 && Code < 0xA0) {
    return QChar(kHigh[Code - 0x80]);
  }
  return QChar(static_cast<char16_t>(Code));
}

QString FromAnsi(std::string_view Bytes) {
  QString Text;
  Text.reserve(static_cast<qsizetype>(Bytes.size()));
  for (const char Byte : Bytes) {
    Text.append(FromAnsi(Byte));
  }
  return Text;
}

bool ToAnsi(QChar Character, char& Byte) {
  const char16_t Code = Character.unicode();
  if (Code < 0x80 || (Code >= 0xA0 && Code <= 0xFF)) {
    Byte = static_cast<char>(static_cast<unsigned char>(Code));
    return true;
  }
  for (std::size_t I = 0; I < kHigh.size(); ++I) {
    if (kHigh[I] == Code) {
      Byte = static_cast<char>(static_cast<unsigned char>(0x80 + I));
      return true;
    }
  }
  return false;
}

}  // namespace vcl::detail

// LeakSanitizer asks the program for suppressions through this hook (it has no effect in a
// build without it). Fontconfig, which Qt uses to find fonts, keeps its pattern caches until the
// process ends by design; every program that shows a control would otherwise fail the asan
// build for memory the system library owns.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
