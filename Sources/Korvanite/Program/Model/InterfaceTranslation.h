// The interface language as Qt's translation system sees it, so that every view reads its texts in one
// way and reads them again whenever the language changes. A view asks for an interface text by its key
// without a context (qsTrId("settings.language") in QML); that is answered from the product's texts of
// the current language, a key without a text as its "⟦key⟧" marker. Qt's own texts (the file dialog's
// labels, standard buttons) are answered from the distribution's Qt translations of the same language.
// While it lives, it is one of the application's translators; each change of the language reaches the
// application as one LanguageChange event, on which Qt's widgets and the QML engines (EngineUi) read
// their texts again. Built and changed on the main thread; answers on any thread.
#pragma once

#include <filesystem>
#include <memory>

#include "Product/ProductCopy.h"

namespace korvanite {

class InterfaceTranslation {
 public:
  // The folder of the distribution's Qt translations.
  static std::filesystem::path qtTranslationsFolder();

  // Installs itself into the running application; without one it stays unused. qtTranslations: where
  // Qt's own translations are read from.
  explicit InterfaceTranslation(const ProductCopy& copy,
                                std::filesystem::path qtTranslations = qtTranslationsFolder());
  ~InterfaceTranslation();
  InterfaceTranslation(const InterfaceTranslation&) = delete;
  InterfaceTranslation& operator=(const InterfaceTranslation&) = delete;

  // The texts of another language, and Qt's own of that language.
  void setCopy(const ProductCopy& copy);

 private:
  class Translator;
  std::filesystem::path qtTranslations_;
  std::unique_ptr<Translator> translator_;
};

}  // namespace korvanite
