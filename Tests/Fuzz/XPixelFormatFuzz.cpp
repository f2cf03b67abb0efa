// The layout of an X server's pixels and a picture read in it, as a server may describe and send them: the
// first byte is the depth, the next two the bits a pixel and the padding of a row, the fourth the byte
// order, the next twelve the red, green and blue masks, then the width and the rows; the rest is the
// picture. A layout that is taken reads a picture of enough bytes into one pixel for each, and a picture
// written in it and read back is the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "Platform/StatusTray/XPixelFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanite::platform;
  if (size < 18) {
    return 0;
  }
  XPixelFormat::Masks masks;
  std::memcpy(&masks.red, data + 4, 4);
  std::memcpy(&masks.green, data + 8, 4);
  std::memcpy(&masks.blue, data + 12, 4);
  const auto format = XPixelFormat::of(data[0], data[1], data[2], data[3] & 1, masks);
  if (!format) {
    return 0;
  }
  const int width = data[16];
  const int rows = data[17];
  const std::span<const std::uint8_t> picture(data + 18, size - 18);
  const auto pixels = format->decode(picture, width, rows);
  if (!pixels) {
    if (picture.size() >= format->stride(width) * rows) {
      std::abort();
    }
    return 0;
  }
  if (pixels->size() != static_cast<std::size_t>(width) * rows) {
    std::abort();
  }
  const auto written = format->encode(*pixels, width);
  if (width > 0 && written.size() != format->stride(width) * rows) {
    std::abort();
  }
  if (width > 0 && format->decode(written, width, rows) != pixels) {
    std::abort();
  }
  return 0;
}
