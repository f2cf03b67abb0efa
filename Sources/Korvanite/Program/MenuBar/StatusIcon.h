// The status icon as the desktop's panel shows it. The drawing is monochrome: only the coverage of its
// bitmaps counts, and it is inked here in the colour that stands out from the panel, which is drawn in the
// desktop's colour scheme (not the application's own appearance choice). Where the icon is also
// known to the desktop by the name of its symbolic form, the icon carries that name, so that a tray
// host that paints symbolic icons in its panel's own colour does so instead.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <filesystem>
#include <vector>

#include "Platform/UiEnvironment/UiTraits.h"

namespace korvanite {

class StatusIcon {
 public:
  // bitmapFile: the drawing as a PNG bitmap, with its "@2x" sibling for two pixels per point.
  // symbolicName: the icon-theme name of its symbolic form; empty when the desktop cannot find one.
  StatusIcon(const std::filesystem::path& bitmapFile, QString symbolicName);

  // The icon for a panel in the desktop's traits. Without a readable bitmap, the theme's display icon.
  QIcon forPanel(const platform::UiTraits& desktop) const;

  // Light ink on a panel of the dark scheme, dark ink on one of the light scheme: the text colour of
  // the design in that scheme and contrast.
  static QColor ink(const platform::UiTraits& desktop);

 private:
  std::vector<QImage> masks_;
  QString symbolicName_;
};

}  // namespace korvanite
