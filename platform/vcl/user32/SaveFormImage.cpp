// The form's picture: the form's client area and then each child window, from the bottom of the
// stack to the top, asked to draw itself into a memory bitmap (PrintWindow, which works for a
// hidden window too) at its place in the form, written as PNG with stb's writer. Each window is
// printed on its own: not every system draws a window's children into its picture. ShownRect
// reads the same windows' rectangles back, or for a graphic control the area its parent paints.
#include <vcl/TForm.h>

#include <vcl/user32/NativeControl.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct TDeleteDc {
  void operator()(HDC Dc) const { DeleteDC(Dc); }
};
struct TDeleteObject {
  void operator()(HGDIOBJ Object) const { DeleteObject(Object); }
};

// Prints Window's children over what Dc holds, Origin being Window's client origin in Dc, each
// clipped to its rectangle, the bottom one first.
bool PrintChildren(HWND Window, HDC Dc, POINT Origin) {
  bool Printed = true;
  for (HWND Child = GetWindow(GetWindow(Window, GW_CHILD), GW_HWNDLAST); Child != nullptr;
       Child = GetWindow(Child, GW_HWNDPREV)) {
    if ((GetWindowLongPtrA(Child, GWL_STYLE) & WS_VISIBLE) == 0) {
      continue;
    }
    RECT Rect{};
    GetWindowRect(Child, &Rect);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&Rect), 2);
    const POINT At{Origin.x + Rect.left, Origin.y + Rect.top};
    const int Saved = SaveDC(Dc);
    SetViewportOrgEx(Dc, At.x, At.y, nullptr);
    IntersectClipRect(Dc, 0, 0, Rect.right - Rect.left, Rect.bottom - Rect.top);
    Printed = PrintWindow(Child, Dc, 0) && Printed;
    RestoreDC(Dc, Saved);
    // A child's own children lie inside its client area, past its border.
    POINT Client{0, 0};
    MapWindowPoints(Child, Window, &Client, 1);
    Printed = PrintChildren(Child, Dc, POINT{Origin.x + Client.x, Origin.y + Client.y}) && Printed;
  }
  return Printed;
}

}  // namespace

bool SaveFormImage(TForm& Form, const std::string& FileName) {
  const int Width = Form.ClientWidth();
  const int Height = Form.ClientHeight();
  if (Width <= 0 || Height <= 0) {
    return false;
  }
  std::unique_ptr<std::remove_pointer_t<HDC>, TDeleteDc> Memory(CreateCompatibleDC(nullptr));
  if (!Memory) {
    return false;
  }
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
  Info.bmiHeader.biWidth = Width;
  Info.bmiHeader.biHeight = -Height;  // top row first, as PNG stores it
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, TDeleteObject> Bitmap(
      CreateDIBSection(Memory.get(), &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
  if (!Bitmap || Bits == nullptr) {
    return false;
  }
  HGDIOBJ Previous = SelectObject(Memory.get(), Bitmap.get());
  HWND Window = Form.Widget()->Handle();
  const bool Printed = PrintWindow(Window, Memory.get(), PW_CLIENTONLY) &&
                       PrintChildren(Window, Memory.get(), POINT{0, 0});
  GdiFlush();
  SelectObject(Memory.get(), Previous);
  if (!Printed) {
    return false;
  }
  // The bitmap's pixels are blue, green, red and an unused byte.
  const auto* Pixels = static_cast<const std::uint8_t*>(Bits);
  std::vector<std::uint8_t> Rgb(static_cast<std::size_t>(Width) * Height * 3);
  for (std::size_t Pixel = 0; Pixel < Rgb.size() / 3; ++Pixel) {
    Rgb[Pixel * 3] = Pixels[Pixel * 4 + 2];
    Rgb[Pixel * 3 + 1] = Pixels[Pixel * 4 + 1];
    Rgb[Pixel * 3 + 2] = Pixels[Pixel * 4];
  }
  return stbi_write_png(FileName.c_str(), Width, Height, 3, Rgb.data(), Width * 3) != 0;
}

TShownRect ShownRect(const TForm& Form, const TControl& Control) {
  HWND FormWindow = Form.Widget()->Handle();
  if (&Control == &Form) {
    RECT Client{};
    GetClientRect(FormWindow, &Client);
    return {0, 0, Client.right - Client.left, Client.bottom - Client.top};
  }
  const vcl::backend::TNativeControl& Native = *Control.Widget();
  RECT Rect{};
  HWND From = nullptr;  // screen coordinates
  if (Native.Windowed()) {
    GetWindowRect(Native.Handle(), &Rect);
  } else {
    Rect = Native.PaintRect();
    From = Native.PaintWindow();
  }
  MapWindowPoints(From, FormWindow, reinterpret_cast<POINT*>(&Rect), 2);
  return {Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top};
}
