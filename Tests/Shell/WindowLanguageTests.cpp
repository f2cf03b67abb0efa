// Every window of the application follows a change of the interface language at once: the settings
// (each section, and the request sheet), the setup assistant (each step), the interface preview (each
// page), the native-control window and the update engine's two windows. After each change no text that
// reads differently in the other language is left in that other language: not a label, a button, a
// window title, an accessible name or description. Both ways, English to German and back. Qt's own
// texts follow too: the diagnostics save dialog, which opens over the settings window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Platform/Updates/Engine/UpdateWindows.h"
#include "Sources/Korvanite/Program/Model/SettingsSection.h"
#include "Sources/Korvanite/Program/Shell/DiagnosticsSavePanel.h"
#include "Sources/Korvanite/WindowModule/App/AppWindows.h"
#include "Tests/Shell/WindowTestSupport.h"

namespace korvanite {
namespace {

// The product's texts that read differently in English and in German, by language. A text that one
// language uses anywhere never counts as the other's.
struct LanguageTexts {
  std::set<QString> english;
  std::set<QString> german;

  static const LanguageTexts& product() {
    static const LanguageTexts texts = [] {
      const auto metadata = AppCopyMetadata::load(testing::productTexts());
      const ProductCopy en("en", testing::productTexts(), metadata);
      const ProductCopy de("de", testing::productTexts(), metadata);
      std::set<QString> allEnglish;
      std::set<QString> allGerman;
      for (const auto& key : metadata.keys) {
        allEnglish.insert(QString::fromStdString(en.text(key)));
        allGerman.insert(QString::fromStdString(de.text(key)));
      }
      LanguageTexts result;
      for (const auto& key : metadata.keys) {
        const QString english = QString::fromStdString(en.text(key));
        const QString german = QString::fromStdString(de.text(key));
        if (english != german && !allGerman.contains(english)) {
          result.english.insert(english);
        }
        if (english != german && !allEnglish.contains(german)) {
          result.german.insert(german);
        }
      }
      return result;
    }();
    return texts;
  }

  const std::set<QString>& of(const std::string& language) const {
    return language == "de" ? german : english;
  }
};

// A text shown somewhere, and where.
struct Shown {
  QString text;
  std::string where;
};

// A text of the language is the shown text, or a part of it between word boundaries (a label followed
// by a value, a title inside a sentence); parts shorter than a word or two would match by chance.
bool holds(const QString& shown, const QString& text) {
  if (shown == text) {
    return true;
  }
  if (text.size() < 8) {
    return false;
  }
  for (qsizetype at = shown.indexOf(text); at >= 0; at = shown.indexOf(text, at + 1)) {
    const qsizetype end = at + text.size();
    if ((at == 0 || !shown[at - 1].isLetter()) && (end == shown.size() || !shown[end].isLetter())) {
      return true;
    }
  }
  return false;
}

class WindowLanguageTest : public testing::WindowStage {
 protected:
  WindowLanguageTest() {
    // Shown on every window's surface.
    needsInstallHint = true;
    // The request sheet's mail link.
    supportEmail = "support@example.com";
  }

  void use(const std::string& language) {
    model->setLanguage(AppLanguage::localized(language));
    settleWindows();
    ASSERT_EQ(model->copy().locale(), language);
    current = language;
  }

  // The texts of every shown window: its title and, of every visible item, the texts it shows or
  // names (text, title, placeholder) and its accessible name and description.
  static std::vector<Shown> shownTexts() {
    std::vector<Shown> texts;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      auto* quick = qobject_cast<QQuickWindow*>(window);
      if (!quick || !quick->isVisible()) {
        continue;
      }
      const std::string name = quick->objectName().isEmpty() ? std::string(quick->metaObject()->className())
                                                             : quick->objectName().toStdString();
      if (!quick->title().isEmpty()) {
        texts.push_back({quick->title(), name + " title"});
      }
      collect(quick->contentItem(), name, texts);
    }
    return texts;
  }

  static void collect(QQuickItem* item, const std::string& path, std::vector<Shown>& texts) {
    if (!item->isVisible()) {
      return;
    }
    const std::string where =
        item->objectName().isEmpty() ? path : path + "/" + item->objectName().toStdString();
    const auto take = [&](const QObject& object, const char* property, const std::string& what) {
      const QVariant value = object.property(property);
      if (value.metaType() == QMetaType::fromType<QString>() && !value.toString().isEmpty()) {
        texts.push_back({value.toString(), what});
      }
    };
    const std::string type = item->metaObject()->className();
    for (const char* property : {"text", "title", "placeholder"}) {
      take(*item, property, where + " (" + type + "." + property + ")");
    }
    for (const QObject* child : item->children()) {
      if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
        take(*child, "name", where + " (" + type + " accessible name)");
        take(*child, "description", where + " (" + type + " accessible description)");
      }
    }
    for (QQuickItem* child : item->childItems()) {
      collect(child, where, texts);
    }
  }

  // Every shown text is in the current language: none reads as the other language has it, and some of
  // them are the current language's own.
  void expectOnlyTheCurrentLanguage(const std::string& scene) {
    const auto& texts = LanguageTexts::product();
    const auto& stale = texts.of(current == "de" ? "en" : "de");
    const auto& fresh = texts.of(current);
    int ownTexts = 0;
    for (const Shown& shown : shownTexts()) {
      for (const QString& other : stale) {
        if (holds(shown.text, other)) {
          ADD_FAILURE() << scene << " in " << current << ": \"" << shown.text.toStdString() << "\" at "
                        << shown.where << " is still in the other language";
          break;
        }
      }
      ownTexts += std::any_of(fresh.begin(), fresh.end(),
                              [&](const QString& text) { return holds(shown.text, text); });
    }
    EXPECT_GT(ownTexts, 0) << scene << ": nothing shows in " << current;
  }

  // The scene in the current language, then in the other one.
  void checkBothWays(const std::string& scene) {
    expectOnlyTheCurrentLanguage(scene);
    use(current == "de" ? "en" : "de");
    expectOnlyTheCurrentLanguage(scene);
  }

  static QQuickItem* shown(QQuickWindow* window, const char* name) {
    QQuickItem* found = item(window, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  std::string current = "en";
  QMenu menu;
};

TEST_F(WindowLanguageTest, TheSettingsWindowFollowsTheLanguageInEverySectionAndItsSheet) {
  use("en");
  open().openSettings();
  settleWindows();
  QQuickWindow* settings = windows->settingsWindow();
  ASSERT_TRUE(settings);
  for (const SettingsSection section :
       {SettingsSection::ipad, SettingsSection::general, SettingsSection::help}) {
    model->setSettingsSection(section);
    settleWindows();
    checkBothWays(std::string("settings, ") + std::string(rawValue(section)));
  }

  model->setSettingsSection(SettingsSection::general);
  settleWindows();
  QQuickItem* request = shown(settings, "requestButton");
  ASSERT_TRUE(request);
  QMetaObject::invokeMethod(request, "clicked");
  settleWindows();
  QQuickWindow* sheet = nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->objectName() == "remoteRequestSheet" && window->isVisible()) {
      sheet = qobject_cast<QQuickWindow*>(window);
    }
  }
  ASSERT_TRUE(sheet) << "no request sheet";
  sheet->setProperty("name", "Some Desk");
  settleWindows();
  ASSERT_TRUE(shown(sheet, "linkButton"));
  checkBothWays("the request sheet");
  sheet->close();
  settleWindows();
}

TEST_F(WindowLanguageTest, TheSetupAssistantFollowsTheLanguageAtEveryStep) {
  use("en");
  open().openSetup();
  settleWindows();
  QQuickWindow* setup = windows->setupWindow();
  ASSERT_TRUE(setup);
  QObject* steps = setup->findChild<QObject*>("onboardingFlow");
  ASSERT_TRUE(steps);
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(steps->property("step").toInt(), step);
    checkBothWays("setup, step " + std::to_string(step + 1));
    QMetaObject::invokeMethod(steps, "next");
    settleWindows();
  }
}

TEST_F(WindowLanguageTest, ThePreviewWindowFollowsTheLanguageOnEveryPage) {
  uiPreview = true;
  build();
  use("en");
  open().openPreview(&menu);
  settleWindows();
  ASSERT_TRUE(windows->previewWindow());
  for (const char* page : {"setup", "popover", "settings"}) {
    model->setPreviewPage(page);
    settleWindows();
    checkBothWays(std::string("preview, ") + page);
  }
}

// As every user without a tray sees it: opened in place of the status item, with its line. Asked for by
// the launch argument, the window keeps that argument's fixed title (WindowTests).
TEST_F(WindowLanguageTest, TheNativeControlWindowFollowsTheLanguage) {
  use("en");
  open().setStatusItemShown(false);
  windows->openNativeControl(&menu, true);
  settleWindows();
  ASSERT_TRUE(windows->previewWindow());
  ASSERT_TRUE(shown(windows->previewWindow(), "openMenuButton"));
  ASSERT_TRUE(shown(windows->previewWindow(), "noStatusIconsLine"));
  checkBothWays("native control");
}

TEST_F(WindowLanguageTest, TheUpdateWindowsFollowTheLanguage) {
  use("en");
  AppWindowsFactory factory;
  const auto updates = factory.makeUpdateWindows(ui.engineUi());
  ASSERT_TRUE(updates);
  updates->showUpdateAvailable({"2.1", "2.0", "Faster switching."}, [](platform::UpdateChoice) {});
  settleWindows();
  checkBothWays("update available");
  updates->showInstalling("2.1");
  settleWindows();
  checkBothWays("installing");
  updates->close();
  settleWindows();
}

// The texts of a dialog's labels and buttons, without their mnemonic marks.
std::set<QString> dialogTexts(const QWidget& dialog) {
  std::set<QString> texts;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    texts.insert(QString(label->text()).remove(QLatin1Char('&')));
  }
  for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    texts.insert(QString(button->text()).remove(QLatin1Char('&')));
  }
  return texts;
}

class SaveDialogTest : public WindowLanguageTest {
 protected:
  // The settings window, in front and at the place given.
  QQuickWindow* settingsAt(QPoint place) {
    open().openSettings();
    settleWindows();
    QQuickWindow* settings = windows->settingsWindow();
    EXPECT_TRUE(settings);
    EXPECT_EQ(QGuiApplication::focusWindow(), settings);
    if (settings) {
      settings->setPosition(place);
      settleWindows();
    }
    return settings;
  }

  // The dialog, once it shows.
  QFileDialog* openDialog() {
    DiagnosticsSavePanel::open(
        {"Diagnose exportieren", "Korvanite Diagnose"},
        [this](std::optional<std::filesystem::path> place) { answers.push_back(place); });
    settleWindows();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) {
        return found;
      }
    }
    ADD_FAILURE() << "no save dialog";
    return nullptr;
  }

  std::vector<std::optional<std::filesystem::path>> answers;
};

TEST_F(SaveDialogTest, ItSpeaksTheInterfaceLanguageAndOpensCentredOverTheSettingsWindow) {
  use("de");
  // Away from the screen's centre, where a dialog of no window would open.
  QQuickWindow* settings = settingsAt({40, 30});
  ASSERT_TRUE(settings);
  QFileDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->windowHandle());
  EXPECT_EQ(dialog->windowHandle()->transientParent(), settings);
  const QPoint offset = dialog->frameGeometry().center() - settings->frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 2) << "the dialog is not centred over the settings window";

  struct Expected {
    const char* language;
    std::vector<QString> shown;
    std::vector<QString> notShown;
  };
  const Expected languages[] = {
      {"de",
       {"Suchen in:", "Dateiname:", "Dateien des Typs:", "Speichern", "Abbrechen"},
       {"Look in:", "Cancel"}},
      // Switched while it is open.
      {"en", {"Look in:", "File name:", "Files of type:", "Save", "Cancel"}, {"Suchen in:", "Abbrechen"}},
  };
  for (const Expected& expected : languages) {
    use(expected.language);
    const auto texts = dialogTexts(*dialog);
    for (const QString& text : expected.shown) {
      EXPECT_TRUE(texts.contains(text)) << expected.language << ": no \"" << text.toStdString() << "\"";
    }
    for (const QString& text : expected.notShown) {
      EXPECT_FALSE(texts.contains(text)) << expected.language << ": \"" << text.toStdString() << "\"";
    }
  }
  dialog->reject();
  settleWindows();
  EXPECT_EQ(answers, (std::vector<std::optional<std::filesystem::path>>{std::nullopt}));
}

TEST_F(SaveDialogTest, OverASettingsWindowAtTheScreensEdgeItStaysOnTheScreen) {
  const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
  QQuickWindow* settings = settingsAt({usable.right() - 200, usable.bottom() - 150});
  ASSERT_TRUE(settings);
  QFileDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(usable.contains(dialog->frameGeometry()))
      << dialog->frameGeometry().x() << ", " << dialog->frameGeometry().y() << " is off the screen";
  EXPECT_TRUE(dialog->frameGeometry().intersects(settings->frameGeometry()));
  dialog->reject();
  settleWindows();
}

}  // namespace
}  // namespace korvanite
