// Probes for pictures of windows, so that a picture test fails on a black, blank or missing picture: the
// colour at a known point, text drawn in a region, the lines of text a region shows, and a picture that is
// not one colour throughout.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korvanite::testsupport {

inline std::string describe(QColor colour) {
  return "rgb(" + std::to_string(colour.red()) + ", " + std::to_string(colour.green()) + ", " +
         std::to_string(colour.blue()) + ")";
}

inline bool within(QColor actual, QColor expected, int tolerance) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// A picture saved by a test, read back; a missing or unreadable file fails.
inline ::testing::AssertionResult loadPicture(const std::filesystem::path& file, QImage& image) {
  image = QImage(QString::fromStdString(file.string()));
  if (image.isNull()) {
    return ::testing::AssertionFailure() << "no picture in " << file;
  }
  image = image.convertToFormat(QImage::Format_RGB32);
  return ::testing::AssertionSuccess();
}

// The pixel at point has the expected colour, each channel within tolerance.
inline ::testing::AssertionResult colourAt(const QImage& image, QPoint point, QColor expected,
                                           int tolerance = 3) {
  if (!image.rect().contains(point)) {
    return ::testing::AssertionFailure() << "(" << point.x() << ", " << point.y() << ") lies outside the "
                                         << image.width() << " x " << image.height() << " picture";
  }
  const QColor actual = image.pixelColor(point);
  if (!within(actual, expected, tolerance)) {
    return ::testing::AssertionFailure()
           << "(" << point.x() << ", " << point.y() << ") is " << describe(actual) << ", not "
           << describe(expected) << " within " << tolerance;
  }
  return ::testing::AssertionSuccess();
}

// Text in the given colour is drawn in the region: at least minimum pixels within tolerance of it (the
// cores of anti-aliased glyphs; their edges blend into what is behind), yet less than half of the region,
// which would be a filled or black picture rather than text.
inline ::testing::AssertionResult hasTextPixels(const QImage& image, QRect region, QColor text,
                                                int minimum = 20, int tolerance = 48) {
  const QRect inside = region.intersected(image.rect());
  int count = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      count += within(image.pixelColor(x, y), text, tolerance) ? 1 : 0;
    }
  }
  if (inside.isEmpty() || count < minimum || count * 2 > inside.width() * inside.height()) {
    return ::testing::AssertionFailure()
           << count << " pixels near the text colour " << describe(text) << " in " << region.width() << " x "
           << region.height() << " at (" << region.x() << ", " << region.y() << "), not from " << minimum
           << " to half the region";
  }
  return ::testing::AssertionSuccess();
}

// The lines of text in the given colour that the region shows, from the top: each a band across the region
// from the first to the last row of the line that holds a pixel within tolerance of the colour. Rows of a
// line apart by two empty rows at most belong to it (the dot of an i, a thin stroke lightened by
// anti-aliasing).
inline std::vector<QRect> textLines(const QImage& image, QRect region, QColor text, int tolerance = 48) {
  constexpr int kGapInALine = 2;
  const QRect inside = region.intersected(image.rect());
  std::vector<QRect> lines;
  int top = -1;
  int bottom = -1;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    bool holdsText = false;
    for (int x = inside.left(); x <= inside.right() && !holdsText; ++x) {
      holdsText = within(image.pixelColor(x, y), text, tolerance);
    }
    if (!holdsText) {
      continue;
    }
    if (top >= 0 && y - bottom - 1 > kGapInALine) {
      lines.emplace_back(inside.left(), top, inside.width(), bottom - top + 1);
      top = -1;
    }
    if (top < 0) {
      top = y;
    }
    bottom = y;
  }
  if (top >= 0) {
    lines.emplace_back(inside.left(), top, inside.width(), bottom - top + 1);
  }
  return lines;
}

// How much of the region lies within tolerance of the colour: between least and most, as shares of it.
inline ::testing::AssertionResult coveredBy(const QImage& image, QRect region, QColor colour, double least,
                                            double most, int tolerance = 12) {
  const QRect inside = region.intersected(image.rect());
  int count = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      count += within(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    }
  }
  const double share = inside.isEmpty() ? 0.0 : double(count) / (double(inside.width()) * inside.height());
  if (inside.isEmpty() || share < least || share > most) {
    return ::testing::AssertionFailure()
           << describe(colour) << " covers " << int(share * 1000) / 10.0 << "% of " << region.width() << " x "
           << region.height() << " at (" << region.x() << ", " << region.y() << "), not from " << least * 100
           << "% to " << most * 100 << "%";
  }
  return ::testing::AssertionSuccess();
}

// Something was drawn: no colour covers more than the given share of the picture, and the picture is there.
inline ::testing::AssertionResult notUniform(const QImage& image, double largestShare = 0.97) {
  if (image.isNull() || image.width() * image.height() == 0) {
    return ::testing::AssertionFailure() << "the picture is empty";
  }
  std::map<QRgb, int> counts;
  int largest = 0;
  QRgb common = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y) | 0xff000000u;
      if (++counts[pixel] > largest) {
        largest = counts[pixel];
        common = pixel;
      }
    }
  }
  const double share = double(largest) / (double(image.width()) * image.height());
  if (share > largestShare) {
    return ::testing::AssertionFailure()
           << describe(QColor(common)) << " covers " << int(share * 100) << "% of the picture";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace korvanite::testsupport
