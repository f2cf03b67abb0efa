// The monochrome symbols shipped with the application (magnifying glass, clear button, the product's
// mark), drawn in a tint colour. A name without a symbol draws nothing and is logged once.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace korvanite {

class SymbolLibrary {
 public:
  // The symbol fitted into size and tinted; a null image for an unknown name.
  static QImage render(const QString& name, QSize size, const QColor& tint);
  static bool contains(const QString& name);
};

}  // namespace korvanite
