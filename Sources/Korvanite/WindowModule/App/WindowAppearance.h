// The appearance bridge of a window: it hands the application's colour-scheme setting ("dark",
// "light", or empty to follow the desktop) to the interface environment that the window's views take
// their palette from (the one attached to its QML engine), whenever the setting changes and whenever the
// bridge moves into a window. A forced scheme that is already in place is left alone; "follow the desktop"
// drops a forced one. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QQuickItem>
#include <QString>

namespace korvanite {

class WindowAppearance : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString colorScheme READ colorScheme WRITE setColorScheme NOTIFY colorSchemeChanged)

 public:
  explicit WindowAppearance(QQuickItem* parent = nullptr);

  QString colorScheme() const { return colorScheme_; }
  void setColorScheme(const QString& scheme);

  // Does nothing outside a window or made by an engine without an attached environment.
  void applyAppearance();

 signals:
  void colorSchemeChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  QString colorScheme_;
};

}  // namespace korvanite
