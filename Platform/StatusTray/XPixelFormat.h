// How an X server lays out the pixels of a window's picture in the requests that read and write it
// (GetImage, PutImage in the Z format): bits and bytes a pixel, their order, the padding of a row and the
// masks of the visual's channels. The status icon is drawn here and written to its window in that layout,
// and the tray's panel beneath it read back from it. Plain C++; pixels are 0xAARRGGBB with the colour
// premultiplied by the alpha, as Qt's premultiplied images hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvanite::platform {

class XPixelFormat {
 public:
  struct Masks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
  };

  // The layout of a visual of the depth given, as the server describes it; none where the icon cannot be
  // drawn in it: pixels of other than 16 or 32 bits, a channel without bits or not of one run of bits, or
  // channels that overlap. A depth of 32 holds an alpha channel in the bits the colours leave.
  static std::optional<XPixelFormat> of(int depth, int bitsPerPixel, int scanlinePad,
                                        bool mostSignificantByteFirst, Masks masks);

  bool hasAlpha() const { return alpha_ != 0; }
  // Bytes a row of the width takes.
  std::size_t stride(int width) const;

  // The pixels, width a row, in this layout.
  std::vector<std::uint8_t> encode(std::span<const std::uint32_t> pixels, int width) const;
  // The pixels of rows of the width read back; none when bytes are too few for them. Without alpha
  // channel every pixel is opaque.
  std::optional<std::vector<std::uint32_t>> decode(std::span<const std::uint8_t> bytes, int width,
                                                   int rows) const;

 private:
  XPixelFormat() = default;

  std::uint32_t pixelOf(std::uint32_t argb) const;
  std::uint32_t argbOf(std::uint32_t pixel) const;

  int bytesPerPixel_ = 4;
  int scanlinePad_ = 32;
  bool mostSignificantFirst_ = false;
  std::uint32_t red_ = 0;
  std::uint32_t green_ = 0;
  std::uint32_t blue_ = 0;
  std::uint32_t alpha_ = 0;
};

}  // namespace korvanite::platform
