// The colour a window's own surface in the window system shows before the program has drawn into it.
// On X11 it is the window's background pixel, which the server paints the moment the window is mapped
// or grows; Qt leaves it unset, and the server then shows whatever was on the screen there until the
// program's first frame arrives.
#pragma once

#include <QColor>
#include <QWindow>
#include <cstdint>

namespace korvanite::platform {

// How a visual of the window system packs a colour into a pixel value.
struct PixelLayout {
  std::uint32_t redMask = 0;
  std::uint32_t greenMask = 0;
  std::uint32_t blueMask = 0;
  // Bits per pixel value; the bits above the masks (the alpha of a 32-bit visual) are set to opaque.
  int depth = 24;
};

// The pixel value of colour (its opacity ignored) in layout.
std::uint32_t pixelValue(const QColor& colour, const PixelLayout& layout);

// Gives window (made native now if it is not yet) the background colour in the window system. Does
// nothing where the window system has no such colour or the window's visual is not a true-colour one.
void setWindowBackground(QWindow& window, const QColor& colour);

}  // namespace korvanite::platform
