// The status icon as the desktop's panel shows it. The drawing is monochrome: only the coverage of its
// bitmaps counts, and it is inked here so that it stands out from the panel. Where the tray says the
// colour of its icons, it is inked in that colour. Otherwise the panel's colour is not known: the
// desktop's colour scheme does not say it (many desktops keep a dark panel in a light session), so the
// drawing is inked for the scheme and ringed by a halo in the opposite tone, and one of the two stands
// out from a light panel and a dark one alike. Where the icon is also known to the desktop by the name of
// its symbolic form, the icon carries that name, so that a tray host that paints symbolic icons in its
// panel's own colour does so instead.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

#include "Platform/UiEnvironment/UiTraits.h"

namespace korvanite {

class StatusIcon {
 public:
  // bitmapFile: the drawing as a PNG bitmap, with its "@2x" sibling for two pixels per point.
  // symbolicName: the icon-theme name of its symbolic form; empty when the desktop cannot find one.
  StatusIcon(const std::filesystem::path& bitmapFile, QString symbolicName);

  // The icon for the panel: inked in trayForeground where the tray tells it, else inked for the desktop's
  // traits with a halo. Without a readable bitmap, the theme's display icon.
  QIcon forPanel(const platform::UiTraits& desktop,
                 std::optional<QColor> trayForeground = std::nullopt) const;

  // The ink where the tray does not tell: light in the dark scheme, dark in the light scheme, the design's
  // text colour in that scheme and contrast.
  static QColor ink(const platform::UiTraits& desktop);
  // The halo around it: the design's text colour in the opposite scheme, at the same contrast.
  static QColor halo(const platform::UiTraits& desktop);

 private:
  std::vector<QImage> masks_;
  QString symbolicName_;
};

}  // namespace korvanite
