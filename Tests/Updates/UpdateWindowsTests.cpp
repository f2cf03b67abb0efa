// The engine's two windows as the user sees them: texts from the application's translations in both
// languages, also after a change of language while a window is open, release notes shown as plain
// text, and the three choices answered once each. Screenshots for a person to look at go to
// build/Testing/screenshots/.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QTranslator>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Updates/Windows/UpdateWindowsQml.h"
#include "Platform/WindowSystem/ClosingAtRest.h"
#include "Product/ProductCopy.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/Design/SceneUi.h"
#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/Support/ContrastRatio.h"
#include "Tests/Support/Screenshots.h"

void qml_register_types_Korvanite_Design();

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;

const Bundle& productTexts() {
  static const Bundle bundle =
      Bundle::open(fs::path(KRV_APP_DIR) / "Contents" / "Resources" / "Korvanite_ProductCore.bundle").value();
  return bundle;
}

class UpdateWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      qputenv("QT_QUICK_BACKEND", "software");
      static int argc = 1;
      static char name[] = "krv_updates_windows_tests";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
      qml_register_types_Korvanite_Design();
    }
  }

  // The application's translator as far as these windows need it: a key without context is answered
  // from the product's texts of a language.
  class CopyTranslator final : public QTranslator {
   public:
    QString translate(const char* context, const char* key, const char*, int) const override {
      return context == nullptr || *context == '\0' ? QString::fromStdString(copy_->text(key)) : QString();
    }
    bool isEmpty() const override { return false; }
    // Announced as the application announces a new language.
    void use(const std::string& locale) {
      copy_ = std::make_unique<ProductCopy>(locale, productTexts(), AppCopyMetadata::load(productTexts()));
      QCoreApplication::removeTranslator(this);
      QCoreApplication::installTranslator(this);
    }

   private:
    std::unique_ptr<ProductCopy> copy_;
  };

  static ProductCopy copy(const std::string& locale) {
    return ProductCopy(locale, productTexts(), AppCopyMetadata::load(productTexts()));
  }

  static std::vector<QString> visibleTexts(QQuickItem* item) {
    std::vector<QString> texts;
    if (item->isVisible()) {
      const QVariant text = item->property("text");
      if (text.isValid() && !text.toString().isEmpty()) {
        texts.push_back(text.toString());
      }
      for (QQuickItem* child : item->childItems()) {
        const auto more = visibleTexts(child);
        texts.insert(texts.end(), more.begin(), more.end());
      }
    }
    return texts;
  }

  // Runs the loop until the window has drawn a frame: its layout is then done.
  static void settle(QQuickWindow& window) {
    bool drawn = false;
    const auto connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    window.requestUpdate();
    QElapsedTimer bound;
    bound.start();
    while (!drawn && bound.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QObject::disconnect(connection);
    ASSERT_TRUE(drawn) << "the window never drew a frame";
  }

  static void saveScreenshot(QQuickWindow& window, const std::string& name) {
    const fs::path folder = korvanite::testsupport::screenshotFolder();
    fs::create_directories(folder);
    window.grabWindow().save(QString::fromStdString((folder / (name + ".png")).string()));
  }

  // The interface environment of the windows.
  korvanite::testing::SceneUi ui;
  CopyTranslator translator;
};

TEST_F(UpdateWindowsTest, ShowTheOfferInEachLanguageWithEveryTextFromTheCopy) {
  for (const std::string locale : {"en", "de"}) {
    SCOPED_TRACE(locale);
    translator.use(locale);
    UpdateWindowsQml windows(ui.engineUi());
    windows.showUpdateAvailable(
        {"2.1", "2.0", "Faster switching.\n<b>Not bold</b> & <a href=\"x\">no link</a>"},
        [](UpdateChoice) {});
    ASSERT_NE(windows.window(), nullptr);
    const auto texts = visibleTexts(windows.window()->contentItem());
    for (const QString& text : texts) {
      EXPECT_FALSE(text.contains(QStringLiteral("⟦"))) << text.toStdString();
    }
    auto* notes = windows.window()->findChild<QQuickItem*>("releaseNotes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(notes->property("text").toString(),
              QStringLiteral("Faster switching.\n<b>Not bold</b> & <a href=\"x\">no link</a>"));
    EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("2.1")), texts.end());
    settle(*windows.window());
    // The choices stand side by side without covering each other, however long their texts.
    const auto edges = [&](const char* name) {
      auto* button = windows.window()->findChild<QQuickItem*>(name);
      return button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    };
    EXPECT_LE(edges("skipButton").right(), edges("laterButton").left());
    EXPECT_LE(edges("laterButton").right(), edges("installButton").left());
    EXPECT_LE(edges("installButton").right(), windows.window()->width());
    saveScreenshot(*windows.window(), "update-available-" + locale);

    windows.showInstalling("2.1");
    ASSERT_NE(windows.window(), nullptr);
    settle(*windows.window());
    for (const QString& text : visibleTexts(windows.window()->contentItem())) {
      EXPECT_FALSE(text.contains(QStringLiteral("⟦"))) << text.toStdString();
    }
    saveScreenshot(*windows.window(), "update-installing-" + locale);
  }
}

TEST_F(UpdateWindowsTest, EachButtonAnswersOnceAndClosingCountsAsLater) {
  const struct {
    const char* button;  // nullptr: the window is closed
    UpdateChoice expected;
  } cases[] = {
      {"installButton", UpdateChoice::install},
      {"laterButton", UpdateChoice::dismiss},
      {"skipButton", UpdateChoice::skip},
      {nullptr, UpdateChoice::dismiss},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.button ? testCase.button : "closed");
    translator.use("en");
    UpdateWindowsQml windows(ui.engineUi());
    std::vector<UpdateChoice> choices;
    windows.showUpdateAvailable({"2.1", "2.0", ""},
                                [&choices](UpdateChoice choice) { choices.push_back(choice); });
    ASSERT_NE(windows.window(), nullptr);
    if (testCase.button != nullptr) {
      auto* button = windows.window()->findChild<QQuickItem*>(testCase.button);
      ASSERT_NE(button, nullptr);
      QMetaObject::invokeMethod(button, "clicked");
      QMetaObject::invokeMethod(button, "clicked");
    } else {
      windows.window()->close();
    }
    // The choice arrives on the loop's next turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(choices, std::vector<UpdateChoice>{testCase.expected});
    // Closing the window after a choice, or by the engine, sends nothing more.
    windows.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(choices.size(), 1u);
  }
}

// The engine answers a choice at once by replacing the window with "installing" or closing it, as the
// window's button or its closing made it: the window goes only after its own handling has returned, and
// the next one shows.
TEST_F(UpdateWindowsTest, TheEngineMayCloseOrReplaceTheWindowInItsAnswerToTheChoice) {
  const struct {
    const char* button;  // nullptr: the window is closed
    const char* shownAfter;
  } cases[] = {
      {"installButton", "updateInstallingWindow"},
      {"laterButton", nullptr},
      {"skipButton", nullptr},
      {nullptr, nullptr},
  };
  translator.use("en");
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.button ? testCase.button : "closed");
    UpdateWindowsQml windows(ui.engineUi());
    int answers = 0;
    windows.showUpdateAvailable({"2.1", "2.0", ""}, [&windows, &answers](UpdateChoice choice) {
      ++answers;
      if (choice == UpdateChoice::install) {
        windows.showInstalling("2.1");
      } else {
        windows.close();
      }
    });
    ASSERT_NE(windows.window(), nullptr);
    if (testCase.button != nullptr) {
      auto* button = windows.window()->findChild<QQuickItem*>(testCase.button);
      ASSERT_NE(button, nullptr);
      QMetaObject::invokeMethod(button, "clicked");
    } else {
      windows.window()->close();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
    if (testCase.shownAfter != nullptr) {
      ASSERT_NE(windows.window(), nullptr);
      EXPECT_EQ(windows.window()->objectName().toStdString(), testCase.shownAfter);
      EXPECT_TRUE(windows.window()->isVisible());
    } else {
      EXPECT_EQ(windows.window(), nullptr);
    }
  }
}

// Where the ending of a shown window waits until its last frame was taken (on Wayland), the window the
// engine replaces or closes stays until then, and one closed by the user and offered again meanwhile stays.
TEST_F(UpdateWindowsTest, AWindowReplacedOrClosedGoesOnlyOnceItsLastFrameWasTaken) {
  translator.use("en");
  UpdateWindowsQml windows(ui.engineUi());
  // Goes before the windows' engine, with the window it may still hold.
  ClosingAtRest closing(std::chrono::seconds(5));
  const auto turnUntil = [](const std::function<bool()>& done) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
  };
  struct Step {
    const char* name;
    std::function<void()> end;
  };
  const Step steps[] = {
      {"replaced by the installing window", [&] { windows.showInstalling("2.1"); }},
      {"closed by the engine", [&] { windows.close(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    windows.showUpdateAvailable({"2.1", "2.0", ""}, [](UpdateChoice) {});
    ASSERT_NE(windows.window(), nullptr);
    ASSERT_NO_FATAL_FAILURE(settle(*windows.window()));
    const QPointer<QQuickWindow> first(windows.window());
    step.end();
    EXPECT_NE(windows.window(), first.data());
    EXPECT_TRUE(first && first->isVisible()) << "went before its last frame was taken";
    EXPECT_TRUE(turnUntil([&] { return !first; })) << "never deleted";
  }

  int answers = 0;
  windows.showUpdateAvailable({"2.1", "2.0", ""}, [&answers](UpdateChoice) { ++answers; });
  ASSERT_NO_FATAL_FAILURE(settle(*windows.window()));
  QQuickWindow* window = windows.window();
  window->close();
  windows.showUpdateAvailable({"2.1", "2.0", ""}, [&answers](UpdateChoice) { ++answers; });
  EXPECT_EQ(windows.window(), window);
  // A window whose close waits draws nothing: a frame shows it kept.
  ASSERT_NO_FATAL_FAILURE(settle(*window));
  EXPECT_TRUE(window->isVisible()) << "closed after it was offered again";
  EXPECT_EQ(answers, 0);
}

// Whatever the window shows of the copy changes with the language, while it is open.
TEST_F(UpdateWindowsTest, AnOpenWindowShowsTheTextsOfANewLanguage) {
  translator.use("en");
  UpdateWindowsQml windows(ui.engineUi());
  windows.showUpdateAvailable({"2.1", "2.0", ""}, [](UpdateChoice) {});
  ASSERT_NE(windows.window(), nullptr);
  const ProductCopy english = copy("en");
  const ProductCopy german = copy("de");
  EXPECT_EQ(windows.window()->title().toStdString(), english.text("update.window.title"));
  auto* install = windows.window()->findChild<QQuickItem*>("installButton");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->property("text").toString().toStdString(), english.text("update.window.install"));

  translator.use("de");
  settle(*windows.window());
  EXPECT_EQ(windows.window()->title().toStdString(), german.text("update.window.title"));
  EXPECT_EQ(install->property("text").toString().toStdString(), german.text("update.window.install"));
  const auto texts = visibleTexts(windows.window()->contentItem());
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), QString::fromStdString(german.text("update.window.available"))),
      texts.end());

  windows.showInstalling("2.1");
  ASSERT_NE(windows.window(), nullptr);
  translator.use("en");
  settle(*windows.window());
  const auto installing = visibleTexts(windows.window()->contentItem());
  EXPECT_NE(std::find(installing.begin(), installing.end(),
                      QString::fromStdString(english.text("update.window.installing"))),
            installing.end());
}

// The secondary texts of both windows (the heading over the release notes, the explanation while
// installing) read as small text must: 4.5:1 against what they are drawn on, in every scheme, measured in
// the picture the window shows: the commonest colour in the text's box is what it sits on, the pixel that
// stands out most from it is the full-strength ink of its letters.
TEST_F(UpdateWindowsTest, SecondaryTextsReachTheContrastOfSmallTextInEveryScheme) {
  const struct {
    const char* name;
    ColorScheme scheme;
    ColorSchemeContrast contrast;
  } appearances[] = {
      {"light", ColorScheme::light, ColorSchemeContrast::standard},
      {"dark", ColorScheme::dark, ColorSchemeContrast::standard},
      {"light-increased", ColorScheme::light, ColorSchemeContrast::increased},
      {"dark-increased", ColorScheme::dark, ColorSchemeContrast::increased},
  };
  const auto measure = [](QQuickWindow& window, const char* name) {
    auto* text = window.findChild<QQuickItem*>(name);
    EXPECT_NE(text, nullptr) << name;
    const QImage picture = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    const QRect box =
        text ? text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toRect() & picture.rect()
             : QRect();
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      for (int x = box.left(); x <= box.right(); ++x) {
        ++counts[picture.pixel(x, y)];
      }
    }
    EXPECT_FALSE(counts.empty()) << name << " shows nothing";
    const QColor ground(counts.empty() ? 0
                                       : std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                           return a.second < b.second;
                                         })->first);
    QColor ink = ground;
    for (const auto& [pixel, count] : counts) {
      if (korvanite::testsupport::contrastRatio(QColor(pixel), ground) >
          korvanite::testsupport::contrastRatio(ink, ground)) {
        ink = QColor(pixel);
      }
    }
    return std::pair{ink, ground};
  };
  translator.use("de");
  for (const auto& appearance : appearances) {
    SCOPED_TRACE(appearance.name);
    UiOverrides overrides;
    overrides.colorScheme = appearance.scheme;
    overrides.contrast = appearance.contrast;
    ui.setTraits(overrides);
    const QColor muted = Palette::current(appearance.scheme, appearance.contrast).muted;
    UpdateWindowsQml windows(ui.engineUi());
    windows.showUpdateAvailable({"2.1", "2.0", "Faster switching."}, [](UpdateChoice) {});
    ASSERT_NE(windows.window(), nullptr);
    settle(*windows.window());
    for (int step = 0; step < 2; ++step) {
      const char* name = step == 0 ? "releaseNotesHeading" : "installingDetail";
      SCOPED_TRACE(name);
      const auto [ink, ground] = measure(*windows.window(), name);
      EXPECT_GE(korvanite::testsupport::contrastRatio(ink, ground), 4.5)
          << korvanite::testsupport::describe(ink) << " on " << korvanite::testsupport::describe(ground);
      EXPECT_TRUE(korvanite::testsupport::within(ink, muted, 12))
          << "not the secondary colour: " << korvanite::testsupport::describe(ink);
      saveScreenshot(*windows.window(), std::string("update-contrast-") + appearance.name + "-" +
                                            (step == 0 ? "available" : "installing"));
      if (step == 0) {
        windows.showInstalling("2.1");
        ASSERT_NE(windows.window(), nullptr);
        settle(*windows.window());
      }
    }
  }
  ui.setTraits({});
}

}  // namespace
}  // namespace korvanite::platform
