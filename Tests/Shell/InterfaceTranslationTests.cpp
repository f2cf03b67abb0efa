// The application's translations: interface texts asked for by key without a context come from the
// product's texts of the language, Qt's own texts from Qt's translations of the same language, and a
// change of language is announced once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <filesystem>
#include <memory>

#include "Sources/Korvanite/Program/Model/InterfaceTranslation.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

ProductCopy copy(const std::string& locale) {
  return ProductCopy(locale, testing::productTexts(), AppCopyMetadata::load(testing::productTexts()));
}

QString fileDialogText(const char* source) {
  return QCoreApplication::translate("QFileDialog", source);
}

// Counts the announcements of new translations the application receives.
class LanguageChanges final : public QObject {
 public:
  LanguageChanges() { QCoreApplication::instance()->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    count += watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange;
    return false;
  }
  int count = 0;
};

class InterfaceTranslationTest : public testing::ShellLoop {};

TEST_F(InterfaceTranslationTest, KeysComeFromTheProductsTextsAndQtsOwnTextsFromQtsTranslations) {
  const struct {
    const char* locale;
    const char* lookIn;
  } languages[] = {{"de", "Suchen in:"}, {"en", "Look in:"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    const ProductCopy texts = copy(language.locale);
    const InterfaceTranslation translation(texts);
    EXPECT_EQ(qtTrId("settings.language").toStdString(), texts.text("settings.language"));
    EXPECT_EQ(qtTrId("no.such.key").toStdString(), "\u27E6no.such.key\u27E7");
    EXPECT_EQ(fileDialogText("Look in:"), QString::fromUtf8(language.lookIn));
    // A text Qt's translations lack stays Qt's own.
    EXPECT_EQ(QCoreApplication::translate("NoSuchContext", "Look in:"), "Look in:");
  }
  EXPECT_EQ(qtTrId("settings.language"), "settings.language") << "gone with its owner";
  EXPECT_EQ(fileDialogText("Look in:"), "Look in:");
}

TEST_F(InterfaceTranslationTest, ANewLanguageSwitchesBothAndIsAnnouncedOnce) {
  InterfaceTranslation translation(copy("en"));
  LanguageChanges changes;
  translation.setCopy(copy("de"));
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(qtTrId("settings.language").toStdString(), copy("de").text("settings.language"));
  EXPECT_EQ(fileDialogText("Look in:"), "Suchen in:");
  translation.setCopy(copy("en"));
  EXPECT_EQ(changes.count, 2);
  EXPECT_EQ(qtTrId("settings.language").toStdString(), copy("en").text("settings.language"));
  EXPECT_EQ(fileDialogText("Look in:"), "Look in:");
}

TEST_F(InterfaceTranslationTest, WithoutQtsTranslationsOnlyQtsOwnTextsStayEnglish) {
  testsupport::TemporaryFolder empty;
  const InterfaceTranslation translation(copy("de"), empty.path());
  EXPECT_EQ(qtTrId("settings.language").toStdString(), copy("de").text("settings.language"));
  EXPECT_EQ(fileDialogText("Look in:"), "Look in:");
}

}  // namespace
}  // namespace korvanite
