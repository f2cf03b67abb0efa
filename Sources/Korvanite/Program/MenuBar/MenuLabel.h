// A text of the display row. Clicks pass through it to the row, it is no accessibility element of its
// own, and it draws its text in the colour its row chooses at the moment of drawing (for the row's
// highlight and enablement), never in the faded colours of a disabled widget. It is a plain widget, not a
// QLabel: a label would tell a screen reader each new text as a change of its name, where the row speaks
// for its texts (MenuAccessibility). Its size is that of a label with the same text and margins.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace korvanite {

class MenuLabel : public QWidget {
  Q_OBJECT

 public:
  explicit MenuLabel(QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  bool wordWrap() const { return wordWrap_; }
  void setWordWrap(bool wrap);
  // Left-aligned, centred vertically, as a label's text.
  static constexpr Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  // The text on one line with the margins; a wrapped text gets its width from its row.
  QSize sizeHint() const override;

  // Asked on every drawing; the label's own foreground colour without it.
  std::function<QColor()> colour;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  bool wordWrap_ = false;
};

}  // namespace korvanite
