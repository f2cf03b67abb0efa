// A menu as its pixels on the X server show it: whether it is drawn, where its entries' texts are and
// whether an entry is highlighted. It is read from the colours the menu itself draws with, so that menus
// in different styles and palettes (the program's and a plain Qt menu) are judged the same way.
#pragma once

#include <QImage>
#include <QRect>
#include <optional>
#include <vector>

namespace korvanite::bench {

class MenuPicture {
 public:
  // The menu drawn: one colour, its surface, over at least a quarter of the picture and text on it.
  // None for a picture that shows no menu yet: empty, a single colour, or a surface without text.
  static std::optional<MenuPicture> read(const QImage& picture);

  QRgb surface() const { return surface_; }
  // The rows of text from top to bottom, each over the middle of the menu's width. Rows closer than a
  // few pixels are one row.
  const std::vector<QRect>& entries() const { return entries_; }

  // The rows around the middle of an entry's text, where the pointer points at it.
  static QRect probe(const QRect& entry);
  // Whether an entry's probe (its pixels, as read from the server) shows the highlight: its most common
  // colour is no longer the surface. Text alone never covers more of it than the surface around the
  // glyphs, whatever the style; the highlight's fill does, even under text in the surface's colour.
  bool highlighted(const QImage& probe) const;

 private:
  MenuPicture(QRgb surface, std::vector<QRect> entries) : surface_(surface), entries_(std::move(entries)) {}

  QRgb surface_;
  std::vector<QRect> entries_;
};

}  // namespace korvanite::bench
