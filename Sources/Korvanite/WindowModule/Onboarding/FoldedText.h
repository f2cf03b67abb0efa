// Text comparison the way a search field's user expects it: case and diacritics do not count, so
// "ipad air" finds "iPad Air" and "Ecran" finds "Écran". The text is decomposed by Unicode
// normalisation, its combining marks dropped and its case folded; no table of letters of our own.
#pragma once

#include <QString>

namespace korvanite {

class FoldedText {
 public:
  static QString fold(const QString& text);
  // Whether text contains search once both are folded; an empty search is contained in every text.
  static bool contains(const QString& text, const QString& search);
};

}  // namespace korvanite
