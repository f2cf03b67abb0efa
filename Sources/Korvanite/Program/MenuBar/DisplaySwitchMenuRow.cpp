/*
 * A menu row with a title, a wrapped status line, an optional wrapped reason and a switch. The row
 * never flips its own state: clicks, the toggle keys, a release on the row and an accessibility
 * press call change with the wanted value, and the model answers through update() or showState(),
 * which announce flips to assistive technologies. Its height follows the wrapped texts at the
 * current width and is measured once the row is shown. The highlight follows the parent menu's
 * active action.
 */
#include "Sources/Korvanite/Program/MenuBar/DisplaySwitchMenuRow.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>
#include <algorithm>

#include "Sources/Korvanite/Program/MenuBar/MenuAccessibility.h"

namespace korvanite {

namespace {

QFont labelFont(int pixelSize, QFont::Weight weight) {
  QFont font;
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

bool isToggleKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Space || key == Qt::Key_Enter;
}

}  // namespace

DisplaySwitchMenuRow::DisplaySwitchMenuRow(QWidget* parent)
    : QWidget(parent),
      titleLabel_(this),
      reasonLabel_(this),
      statusLabel_(this),
      switchControl_(this),
      colours_(Palette::current(platform::ColorScheme::light, platform::ColorSchemeContrast::standard)) {
  MenuAccessibility::install();
  // A widget without tracking swallows the pointer's moves; the row passes them on to the menu, which
  // highlights the entry under the pointer.
  setMouseTracking(true);
  for (MenuLabel* label : {&titleLabel_, &reasonLabel_, &statusLabel_}) {
    // Each label asks the row for its colour, so the text follows the highlight and the enablement
    // at the time it is drawn.
    label->colour = [this, label] { return textColour(*label); };
  }
  switchControl_.onHighlight = [this] { return isHighlighted(); };
  titleLabel_.setFont(labelFont(13, QFont::Medium));
  // The title stays on one line and is elided in layOut(); status and reason wrap and set the
  // height.
  titleLabel_.setWordWrap(false);
  for (MenuLabel* label : {&reasonLabel_, &statusLabel_}) {
    label->setFont(labelFont(11, QFont::Normal));
    label->setWordWrap(true);
  }
  reasonLabel_.hide();
  connect(&switchControl_, &MenuSwitch::clicked, this, &DisplaySwitchMenuRow::request);
  resize(intrinsicWidth, 38);
}

void DisplaySwitchMenuRow::update(const std::string& title, const std::string& accessibilityTitle,
                                  const std::string& statusText, const std::optional<std::string>& reason,
                                  bool isOn, bool enabled) {
  // Taken before the fields change, so announce() can tell what flipped.
  const bool wasOn = isOn_;
  const bool acceptedInput = acceptsInput();
  isOn_ = isOn;
  enabled_ = enabled;
  // An empty reason counts as none for visibility and height.
  hasReason_ = reason && !reason->empty();
  title_ = title;

  statusLabel_.setText(QString::fromStdString(statusText));
  titleLabel_.setToolTip(QString::fromStdString(title));
  reasonLabel_.setText(QString::fromStdString(reason.value_or("")));
  reasonLabel_.setToolTip(reason ? QString::fromStdString(*reason) : QString());
  reasonLabel_.setVisible(hasReason_);

  switchControl_.setChecked(isOn);
  switchControl_.setEnabled(enabled);
  switchControl_.setToolTip(reason ? QString::fromStdString(*reason) : QString());
  // Set only on a change: each setting is told to assistive technologies as a change.
  const QString name = QString::fromStdString(accessibilityTitle);
  if (accessibleName() != name) {
    setAccessibleName(name);
  }
  std::string help = statusText;
  if (reason) {
    help += ". " + *reason;
  }
  if (accessibleDescription() != QString::fromStdString(help)) {
    setAccessibleDescription(QString::fromStdString(help));
  }
  announce(wasOn, acceptedInput);

  // The full title is kept in title_; layOut() replaces the label's text with a version elided to
  // the column.
  titleLabel_.setText(QString::fromStdString(title_));
  // While hidden, the row only marks measuring for showEvent(); updateGeometry() still lets the
  // menu ask sizeHint() again.
  if (isVisible()) {
    measure();
  } else {
    measurePending_ = true;
    updateGeometry();
  }
  // The title's colour follows the enablement.
  QWidget::update();
}

// The switch is always handed the colours; the row repaints only when they differ from its own.
void DisplaySwitchMenuRow::setColours(const Palette& colours) {
  switchControl_.setColours(colours);
  if (colours == colours_) {
    return;
  }
  colours_ = colours;
  QWidget::update();
}

bool DisplaySwitchMenuRow::isActiveEntry() const {
  const auto* menu = qobject_cast<const QMenu*>(parentWidget());
  // Active only when the parent is a QMenu whose active action is a QWidgetAction showing this
  // row.
  const auto* item = menu ? qobject_cast<const QWidgetAction*>(menu->activeAction()) : nullptr;
  return item && item->defaultWidget() == this;
}

bool DisplaySwitchMenuRow::isHighlighted() const {
  const auto* menu = qobject_cast<const QMenu*>(parentWidget());
  // menu is not null here, since isActiveEntry() is true only with a QMenu parent; a disabled
  // action or a disabled row shows no highlight.
  return isActiveEntry() && menu->activeAction()->isEnabled() && enabled_;
}

void DisplaySwitchMenuRow::announce(bool wasOn, bool acceptedInput) {
  // Each state is announced only when it flipped: checked for on and off, disabled for whether
  // input is accepted.
  if (isOn_ != wasOn) {
    QAccessible::State checked;
    checked.checked = true;
    QAccessibleStateChangeEvent event(this, checked);
    QAccessible::updateAccessibility(&event);
  }
  if (acceptsInput() != acceptedInput) {
    QAccessible::State disabled;
    disabled.disabled = true;
    QAccessibleStateChangeEvent event(this, disabled);
    QAccessible::updateAccessibility(&event);
  }
}

// Only the switch shows that the row is disabled: its texts stay readable. A blocked title takes the
// secondary colour; on the highlight every text takes the highlighted text colour of the menu.
QColor DisplaySwitchMenuRow::textColour(const MenuLabel& label) const {
  if (isHighlighted()) {
    return palette().color(QPalette::Active, QPalette::HighlightedText);
  }
  return &label == &titleLabel_ && enabled_ ? colours_.text : colours_.muted;
}

void DisplaySwitchMenuRow::paintEvent(QPaintEvent*) {
  // The labels and the switch paint themselves; the row draws only the style's selected menu-item
  // background, with the menu as the styled widget.
  if (!isHighlighted()) {
    return;
  }
  QPainter painter(this);
  QStyleOptionMenuItem option;
  option.initFrom(this);
  option.state |= QStyle::State_Selected;
  option.menuItemType = QStyleOptionMenuItem::Normal;
  option.checkType = QStyleOptionMenuItem::NotCheckable;
  style()->drawControl(QStyle::CE_MenuItem, &option, &painter, parentWidget());
}

void DisplaySwitchMenuRow::measure() {
  measurePending_ = false;
  // The minimum height keeps the menu's layout from shrinking the row below its texts.
  const int height = preferredHeight(width());
  if (height != this->height()) {
    setMinimumHeight(height);
    resize(width(), height);
  }
  updateGeometry();
  layOut();
}

void DisplaySwitchMenuRow::showEvent(QShowEvent* event) {
  if (measurePending_) {
    measure();
  }
  QWidget::showEvent(event);
}

int DisplaySwitchMenuRow::textHeight(const MenuLabel& label, int width) const {
  const QFontMetrics metrics(label.font());
  // A box 2^20 pixels tall leaves the width as the only limit on wrapping; an empty text still
  // counts as one line.
  const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, label.text());
  return std::max(bounds.height(), metrics.height());
}

int DisplaySwitchMenuRow::textInset() const {
  const auto* menu = qobject_cast<const QMenu*>(parentWidget());
  return menu ? menuTextInset_.of(*menu, leadingInset) : leadingInset;
}

int DisplaySwitchMenuRow::textWidth(int width) const {
  // The column is the width less the chrome, with leadingInset replaced by the menu's inset, and
  // it is never less than 1 pixel.
  return std::max(width - (chromeWidth - leadingInset + textInset()), 1);
}

int DisplaySwitchMenuRow::preferredHeight(int width) const {
  const int column = textWidth(width);
  const int title = QFontMetrics(titleLabel_.font()).height();
  // The title line, titleTop and a gap, then the wrapped status, then a gap and the wrapped reason
  // if there is one, then bottomInset.
  int height = title + titleTop + lineGap + textHeight(statusLabel_, column);
  if (hasReason_) {
    height += lineGap + textHeight(reasonLabel_, column);
  }
  return height + bottomInset;
}

QSize DisplaySwitchMenuRow::sizeHint() const {
  return {intrinsicWidth - leadingInset + textInset(), preferredHeight(width())};
}

// Changes only the shown state; the texts and the enablement stay as they are.
void DisplaySwitchMenuRow::showState(bool isOn) {
  const bool wasOn = isOn_;
  isOn_ = isOn;
  switchControl_.setChecked(isOn);
  announce(wasOn, acceptsInput());
}

bool DisplaySwitchMenuRow::performAccessibilityPress() {
  if (enabled_ && change) {
    change(!isOn_);
  }
  // The press counts as handled only while the row is enabled.
  return enabled_;
}

void DisplaySwitchMenuRow::request(bool wanted) {
  // The switch shows what the model has reached, never what the click asked for.
  switchControl_.setChecked(isOn_);
  if (enabled_ && change) {
    change(wanted);
  }
}

void DisplaySwitchMenuRow::mouseReleaseEvent(QMouseEvent* event) {
  // Accepted even when disabled, so the release does not reach the menu; it toggles from the
  // model's state.
  event->accept();
  if (enabled_ && change) {
    change(!isOn_);
  }
}

void DisplaySwitchMenuRow::keyPressEvent(QKeyEvent* event) {
  if (!isToggleKey(event->key())) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  // Return, Enter and Space are always taken, and held keys repeat nothing. Other keys go to
  // QWidget, which passes them on to the menu for navigation.
  if (enabled_ && change && !event->isAutoRepeat()) {
    change(!isOn_);
  }
}

void DisplaySwitchMenuRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible()) {
    layOut();
  } else {
    // While hidden, laying out waits until showEvent() measures.
    measurePending_ = true;
  }
}

void DisplaySwitchMenuRow::layOut() {
  const int inset = textInset();
  const int column = textWidth(width());
  const QFontMetrics titleMetrics(titleLabel_.font());
  titleLabel_.setText(titleMetrics.elidedText(QString::fromStdString(title_), Qt::ElideRight, column));
  titleLabel_.setGeometry(inset, titleTop, column, titleMetrics.height());
  const int statusHeight = textHeight(statusLabel_, column);
  // QRect's bottom() is the last row inside the rectangle, hence the +1 before the gap.
  statusLabel_.setGeometry(inset, titleLabel_.geometry().bottom() + 1 + lineGap, column, statusHeight);
  if (hasReason_) {
    reasonLabel_.setGeometry(inset, statusLabel_.geometry().bottom() + 1 + lineGap, column,
                             textHeight(reasonLabel_, column));
  }
  const QSize switchSize = switchControl_.size();
  // The switch sits trailingInset from the right edge, centred vertically.
  switchControl_.move(width() - trailingInset - switchSize.width(), (height() - switchSize.height()) / 2);
}

}  // namespace korvanite
