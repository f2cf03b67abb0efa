#include "Bench/MenuPicture.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace korvanite::bench {

namespace {

// A pixel of the surface, as the server hands it over: exact but for rounding.
constexpr int kSurfaceTolerance = 2;
// A pixel of text stands out from the surface by at least this much in one channel.
constexpr int kInk = 64;
// Fewer pixels of text than this are a cursor or a stray pixel, not a menu's text.
constexpr int kTextPixels = 30;
// The menu's frame, left out where text is looked for.
constexpr int kFrame = 3;
// Rows of text closer than this belong to one line (the dot of an "i" above its stem).
constexpr int kLineGap = 3;
// How many rows above and below the middle of an entry's text its probe reaches: within the highlight of
// the smallest entry.
constexpr int kProbeReach = 3;

int difference(QRgb first, QRgb second) {
  return std::max({std::abs(qRed(first) - qRed(second)), std::abs(qGreen(first) - qGreen(second)),
                   std::abs(qBlue(first) - qBlue(second))});
}

QRgb mostCommon(const QImage& picture) {
  std::unordered_map<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      ++counts[line[x] & RGB_MASK];
    }
  }
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& first, const auto& second) { return first.second < second.second; })
      ->first;
}

}  // namespace

std::optional<MenuPicture> MenuPicture::read(const QImage& original) {
  if (original.width() <= 2 * kFrame || original.height() <= 2 * kFrame) {
    return std::nullopt;
  }
  const QImage picture = original.convertToFormat(QImage::Format_RGB32);
  const QRgb surface = mostCommon(picture);
  long onSurface = 0;
  long ink = 0;
  std::vector<bool> rowHasText(static_cast<std::size_t>(picture.height()));
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const int apart = difference(line[x], surface);
      onSurface += apart <= kSurfaceTolerance;
      const bool inside =
          x >= kFrame && x < picture.width() - kFrame && y >= kFrame && y < picture.height() - kFrame;
      if (inside && apart >= kInk) {
        ++ink;
        rowHasText[static_cast<std::size_t>(y)] = true;
      }
    }
  }
  if (onSurface * 4 < static_cast<long>(picture.width()) * picture.height() || ink < kTextPixels) {
    return std::nullopt;
  }
  std::vector<QRect> entries;
  const int left = picture.width() / 5;
  const int width = picture.width() - 2 * left;
  for (int y = 0; y < picture.height(); ++y) {
    if (!rowHasText[static_cast<std::size_t>(y)]) {
      continue;
    }
    if (!entries.empty() && y - entries.back().bottom() <= kLineGap) {
      entries.back().setBottom(y);
    } else {
      entries.emplace_back(left, y, width, 1);
    }
  }
  return MenuPicture(surface, std::move(entries));
}

QRect MenuPicture::probe(const QRect& entry) {
  return {entry.left(), entry.center().y() - kProbeReach, entry.width(), 2 * kProbeReach + 1};
}

bool MenuPicture::highlighted(const QImage& probe) const {
  if (probe.isNull()) {
    return false;
  }
  return difference(mostCommon(probe.convertToFormat(QImage::Format_RGB32)), surface_) > kSurfaceTolerance;
}

}  // namespace korvanite::bench
