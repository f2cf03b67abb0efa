/*
 * Converts between premultiplied 0xAARRGGBB pixels and the bytes of an X visual's Z-format image.
 * of() checks the layout the server describes and refuses one the conversion cannot handle; after
 * it, every colour mask is one non-empty run of bits. encode() and decode() walk the rows and
 * columns, using the row stride and the byte order. pixelOf() and argbOf() scale each 8-bit
 * channel to and from its mask.
 */
#include "Platform/StatusTray/XPixelFormat.h"

#include <bit>

namespace korvanite::platform {

namespace {

// Shifting out the trailing zeros leaves a run of ones exactly when adding one gives a power of
// two: 0xff00 gives 0xff + 1 = 0x100, which passes, while 0xf0f gives 0xf10, which fails.
bool oneRun(std::uint32_t mask) {
  return mask != 0 && std::has_single_bit((mask >> std::countr_zero(mask)) + 1);
}

// An 8-bit channel scaled to the mask's bits and put in place; in 64 bits, for channels of up to 32.
std::uint32_t toMask(std::uint32_t channel, std::uint32_t mask) {
  // A zero mask is the alpha of a visual without one, and the channel is dropped.
  if (mask == 0) {
    return 0;
  }
  const int shift = std::countr_zero(mask);
  const std::uint64_t largest = mask >> shift;
  // Rounded to the nearest step: for the 5-bit mask 0xf800 the largest value is 31, and channel
  // 128 becomes (128 * 31 + 127) / 255 = 16, shifted left by 11.
  return static_cast<std::uint32_t>((channel * largest + 127) / 255) << shift;
}

std::uint32_t fromMask(std::uint32_t pixel, std::uint32_t mask) {
  const int shift = std::countr_zero(mask);
  const std::uint64_t largest = mask >> shift;
  // The inverse rounding: 16 of 31 gives (16 * 255 + 15) / 31 = 132. Only called with masks that
  // are not zero, so the divisor is never zero.
  return static_cast<std::uint32_t>((((pixel & mask) >> shift) * std::uint64_t{255} + largest / 2) / largest);
}

}  // namespace

std::optional<XPixelFormat> XPixelFormat::of(int depth, int bitsPerPixel, int scanlinePad,
                                             bool mostSignificantByteFirst, Masks masks) {
  // The encoder writes whole bytes of 2 or 4 a pixel, and the depth must fit in them.
  if ((bitsPerPixel != 16 && bitsPerPixel != 32) || depth < 1 || depth > bitsPerPixel ||
      (scanlinePad != 8 && scanlinePad != 16 && scanlinePad != 32)) {
    return std::nullopt;
  }
  if (!oneRun(masks.red) || !oneRun(masks.green) || !oneRun(masks.blue) || (masks.red & masks.green) != 0 ||
      (masks.red & masks.blue) != 0 || (masks.green & masks.blue) != 0) {
    return std::nullopt;
  }
  const std::uint32_t colours = masks.red | masks.green | masks.blue;
  // At depth 32 the shift would be by the type's full width, which C++ leaves undefined, so all
  // bits are taken directly.
  const std::uint32_t depthBits = depth == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << depth) - 1;
  if ((colours & ~depthBits) != 0) {
    return std::nullopt;
  }
  XPixelFormat format;
  format.bytesPerPixel_ = bitsPerPixel / 8;
  format.scanlinePad_ = scanlinePad;
  format.mostSignificantFirst_ = mostSignificantByteFirst;
  format.red_ = masks.red;
  format.green_ = masks.green;
  format.blue_ = masks.blue;
  const std::uint32_t rest = depthBits & ~colours;
  // Alpha exists only at depth 32 and only when the leftover bits form one run: with masks
  // 0xff0000, 0xff00 and 0xff it is 0xff000000. At depth 24 the visual has none.
  format.alpha_ = depth == 32 && oneRun(rest) ? rest : 0;
  return format;
}

std::size_t XPixelFormat::stride(int width) const {
  const std::size_t padBytes = static_cast<std::size_t>(scanlinePad_) / 8;
  const std::size_t bytes = static_cast<std::size_t>(width < 0 ? 0 : width) * bytesPerPixel_;
  // Rounded up to the pad: a width of 3 at 2 bytes a pixel with a 32-bit pad takes 6 bytes, padded
  // to 8.
  return (bytes + padBytes - 1) / padBytes * padBytes;
}

std::uint32_t XPixelFormat::pixelOf(std::uint32_t argb) const {
  std::uint32_t alpha = argb >> 24;
  std::uint32_t red = (argb >> 16) & 0xff;
  std::uint32_t green = (argb >> 8) & 0xff;
  std::uint32_t blue = argb & 0xff;
  return toMask(red, red_) | toMask(green, green_) | toMask(blue, blue_) | toMask(alpha, alpha_);
}

std::uint32_t XPixelFormat::argbOf(std::uint32_t pixel) const {
  const std::uint32_t alpha = alpha_ == 0 ? 0xff : fromMask(pixel, alpha_);
  return alpha << 24 | fromMask(pixel, red_) << 16 | fromMask(pixel, green_) << 8 | fromMask(pixel, blue_);
}

std::vector<std::uint8_t> XPixelFormat::encode(std::span<const std::uint32_t> pixels, int width) const {
  if (width <= 0) {
    return {};
  }
  // Pixels past the last full row are left out.
  const std::size_t rows = pixels.size() / static_cast<std::size_t>(width);
  const std::size_t rowBytes = stride(width);
  // Zero-filled, so that each row's padding bytes are written as zero.
  std::vector<std::uint8_t> bytes(rows * rowBytes, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    std::uint8_t* out = bytes.data() + row * rowBytes;
    for (int column = 0; column < width; ++column) {
      const std::uint32_t value = pixelOf(pixels[row * static_cast<std::size_t>(width) + column]);
      for (int byte = 0; byte < bytesPerPixel_; ++byte) {
        // The byte order only decides which end of the value is written first; the value's bits
        // are the same either way.
        const int shift = 8 * (mostSignificantFirst_ ? bytesPerPixel_ - 1 - byte : byte);
        *out++ = static_cast<std::uint8_t>(value >> shift);
      }
    }
  }
  return bytes;
}

std::optional<std::vector<std::uint32_t>> XPixelFormat::decode(std::span<const std::uint8_t> bytes, int width,
                                                               int rows) const {
  // Checked before any byte is read, so that the row pointers below stay inside the bytes.
  if (width < 0 || rows < 0 || bytes.size() < stride(width) * static_cast<std::size_t>(rows)) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * rows);
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* in = bytes.data() + static_cast<std::size_t>(row) * stride(width);
    for (int column = 0; column < width; ++column) {
      std::uint32_t value = 0;
      for (int byte = 0; byte < bytesPerPixel_; ++byte) {
        const int shift = 8 * (mostSignificantFirst_ ? bytesPerPixel_ - 1 - byte : byte);
        value |= static_cast<std::uint32_t>(*in++) << shift;
      }
      pixels.push_back(argbOf(value));
    }
  }
  return pixels;
}

}  // namespace korvanite::platform
