#include "Sources/Korvanite/WindowModule/Onboarding/FoldedText.h"

namespace korvanite {

QString FoldedText::fold(const QString& text) {
  // Compatibility decomposition also splits ligatures and full-width forms into their plain letters.
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString kept;
  kept.reserve(decomposed.size());
  for (const QChar character : decomposed) {
    if (!character.isMark()) {
      kept.append(character);
    }
  }
  return kept.toCaseFolded();
}

bool FoldedText::contains(const QString& text, const QString& search) {
  return fold(text).contains(fold(search));
}

}  // namespace korvanite
