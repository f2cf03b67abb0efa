// Where the menu's style begins the text of a plain entry, from the entry's leading edge. The display
// row and the notice are widgets of their own inside the menu; their texts start there too, so that they
// line up with the entries below them. A style places the text after a column for check marks and icons
// whose width it keeps to itself, so it is asked by drawing: an entry with a text and the same entry
// without one, and the first column where the two pictures differ. Main thread only.
#pragma once

#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QStyle>

namespace korvanite {

class MenuTextInset {
 public:
  // The inset in the menu's current style and font; the same menu asked again in the same style, font
  // and icon column gets the inset measured before. Without a text to find (a style that draws none),
  // the fallback.
  int of(const QMenu& menu, int fallback);

 private:
  static int measure(const QMenu& menu, int fallback);

  QPointer<const QStyle> style_;
  QString fontKey_;
  int iconWidth_ = -1;
  int inset_ = 0;
};

}  // namespace korvanite
