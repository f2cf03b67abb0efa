/*
 * Finds where a style starts an entry's text by drawing two pictures and comparing them.
 * plainEntry() describes a plain entry the way the menu would, including the icon column
 * iconColumn() finds. drawn() paints that entry into an image. measure() compares the picture with
 * the letter against the one without it. of() caches the result and keys the cache on the style
 * pointer, the font key and the icon column, so it measures again only when one of these changes.
 */
#include "Sources/Korvanite/Program/MenuBar/MenuTextInset.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace korvanite {

namespace {

// The column the menu keeps for its entries' icons: none while no entry has one.
int iconColumn(const QMenu& menu) {
  const auto actions = menu.actions();
  // Hidden entries do not count, so a menu whose only icons are on hidden entries is measured
  // without the column.
  const bool anyIcon = std::any_of(actions.begin(), actions.end(), [](const QAction* action) {
    return action->isVisible() && !action->icon().isNull();
  });
  return anyIcon ? menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu) + 4 : 0;
}

// A plain entry of the menu as the menu itself describes one to its style.
QStyleOptionMenuItem plainEntry(const QMenu& menu, const QString& text) {
  QStyleOptionMenuItem option;
  option.initFrom(&menu);
  option.state = QStyle::State_Enabled;
  option.menuItemType = QStyleOptionMenuItem::Normal;
  option.checkType = QStyleOptionMenuItem::NotCheckable;
  option.menuHasCheckableItems = false;
  option.maxIconWidth = iconColumn(menu);
  option.reservedShortcutWidth = 0;
  option.font = menu.font();
  option.text = text;
  const QFontMetrics metrics(option.font);
  const QSize content(metrics.horizontalAdvance(text), metrics.height());
  const QSize size = menu.style()->sizeFromContents(QStyle::CT_MenuItem, &option, content, &menu);
  // The picture is at least 200 wide and one line high, so the letter's first ink falls inside it
  // even when the style reports a smaller size.
  option.rect = QRect(0, 0, std::max(size.width(), 200), std::max(size.height(), metrics.height()));
  return option;
}

QImage drawn(const QMenu& menu, const QStyleOptionMenuItem& option) {
  QImage picture(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
  // Both pictures start fully transparent, so only pixels the style drew can differ between them.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  menu.style()->drawControl(QStyle::CE_MenuItem, &option, &painter, &menu);
  painter.end();
  return picture;
}

}  // namespace

int MenuTextInset::of(const QMenu& menu, int fallback) {
  const QString fontKey = menu.font().key();
  const int iconWidth = iconColumn(menu);
  // style_ starts null and menu.style() never returns null, so the first call always measures. A
  // deleted style also reads null and forces a new measurement.
  if (style_ != menu.style() || fontKey != fontKey_ || iconWidth != iconWidth_) {
    inset_ = measure(menu, fallback);
    style_ = menu.style();
    fontKey_ = fontKey;
    iconWidth_ = iconWidth;
  }
  return inset_;
}

int MenuTextInset::measure(const QMenu& menu, int fallback) {
  // A letter that starts with a straight stem, so that its ink begins at its bearing.
  const QChar letter('H');
  const QStyleOptionMenuItem withText = plainEntry(menu, QString(letter));
  QStyleOptionMenuItem without = withText;
  without.text.clear();
  const QImage text = drawn(menu, withText);
  const QImage empty = drawn(menu, without);
  // Columns are the outer loop, so the first difference found is the leftmost column with any ink,
  // whatever its row.
  for (int x = 0; x < text.width(); ++x) {
    for (int y = 0; y < text.height(); ++y) {
      if (text.pixel(x, y) != empty.pixel(x, y)) {
        // The ink begins one left bearing after the pen. For example, a first differing column of
        // 28 with a bearing of 1 gives an inset of 27. A negative result is clamped to 0.
        return std::max(0, x - QFontMetrics(withText.font).leftBearing(letter));
      }
    }
  }
  // Reached when the two pictures are identical, that is, when the style drew no text.
  return fallback;
}

}  // namespace korvanite
