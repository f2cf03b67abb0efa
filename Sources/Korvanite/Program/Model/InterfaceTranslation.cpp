#include "Sources/Korvanite/Program/Model/InterfaceTranslation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "Platform/Log/Logger.h"

namespace korvanite {

namespace {

// The one catalog of Qt's own texts the application shows: the widgets' (dialogs, buttons).
constexpr const char* kQtCatalog = "qtbase";

std::unique_ptr<QTranslator> loadQtTexts(const std::string& locale, const std::filesystem::path& folder) {
  auto translator = std::make_unique<QTranslator>();
  const QLocale language(QString::fromStdString(locale));
  if (translator->load(language, QLatin1String(kQtCatalog), QStringLiteral("_"),
                       QString::fromStdString(folder.string()))) {
    return translator;
  }
  // Qt's own texts are English; any other language without a translation keeps them so.
  if (language.language() != QLocale::English) {
    platform::appLogger("AppModel")
        .error("Qt's own texts stay English: no " + std::string(kQtCatalog) + " translation for \"" + locale +
               "\" in " + folder.string());
  }
  return nullptr;
}

}  // namespace

// Installed once and kept: what changes is what it answers, so that a new language is one event.
class InterfaceTranslation::Translator final : public QTranslator {
 public:
  Translator(ProductCopy copy, std::unique_ptr<QTranslator> qt)
      : copy_(std::move(copy)), qt_(std::move(qt)) {}

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    const std::shared_lock lock(mutex_);
    if (context == nullptr || *context == '\0') {
      return sourceText ? QString::fromStdString(copy_.text(sourceText)) : QString();
    }
    // Null: not ours, the next translator or the source text answers.
    return qt_ ? qt_->translate(context, sourceText, disambiguation, n) : QString();
  }

  // It answers every key, whatever the table holds.
  bool isEmpty() const override { return false; }

  void replace(ProductCopy copy, std::unique_ptr<QTranslator> qt) {
    const std::unique_lock lock(mutex_);
    copy_ = std::move(copy);
    qt_.swap(qt);
  }

 private:
  mutable std::shared_mutex mutex_;
  ProductCopy copy_;
  std::unique_ptr<QTranslator> qt_;
};

std::filesystem::path InterfaceTranslation::qtTranslationsFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
}

InterfaceTranslation::InterfaceTranslation(const ProductCopy& copy, std::filesystem::path qtTranslations)
    : qtTranslations_(std::move(qtTranslations)),
      translator_(std::make_unique<Translator>(copy, loadQtTexts(copy.locale(), qtTranslations_))) {
  if (QCoreApplication::instance()) {
    QCoreApplication::installTranslator(translator_.get());
  }
}

// QTranslator takes itself out of the application when it ends.
InterfaceTranslation::~InterfaceTranslation() = default;

void InterfaceTranslation::setCopy(const ProductCopy& copy) {
  translator_->replace(copy, loadQtTexts(copy.locale(), qtTranslations_));
  if (QCoreApplication* application = QCoreApplication::instance()) {
    // What installing a translator announces; the texts changed while it stayed installed.
    QEvent changed(QEvent::LanguageChange);
    QCoreApplication::sendEvent(application, &changed);
  }
}

}  // namespace korvanite
