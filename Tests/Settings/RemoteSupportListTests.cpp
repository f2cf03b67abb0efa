// The list of supported remote-desktop applications and its request sheet, rendered offscreen over
// the application model: which rows go in which group, the sheet opened with or without a name, the
// copied message, the mail or support link, and closing without sending anything.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <vector>

#include "Sources/Korvanite/WindowModule/Settings/Adapters/RowListModel.h"
#include "Tests/Settings/IPadSettingsScene.h"
#include "Tests/Settings/ListChanges.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::ListChanges;
using testing::ModelStage;
using testing::SettingsScene;
using testing::settle;

// The sheet's copy buttons: the part of the mail shown whose text each copies, and its title before and
// after.
struct CopyButton {
  const char* name;
  const char* part;
  const char* title;
  const char* copiedTitle;
};
const CopyButton kCopyButtons[] = {
    {"copyButton", "mail_message", "remote.request.copy", "remote.request.copied"},
    {"copyMail_recipient", "mail_recipient", "link.copyAddress", "link.mail.copied"},
    {"copyMail_subject", "mail_subject", "link.mail.copySubject", "link.mail.copied"}};

class RemoteSupportListTest : public ModelStage {
 protected:
  void SetUp() override {}
  void TearDown() override {
    scene.reset();
    settle();
    ModelStage::TearDown();
  }

  void show(std::optional<std::string> email, std::optional<std::string> page) {
    supportEmail = std::move(email);
    catalog.metadata.supportURL = page ? platform::URL::parse(*page) : std::nullopt;
    build();
    scene = std::make_unique<SettingsScene>(ui, *model, R"(
      RemoteSupportList { objectName: "card"; width: 560 })",
                                            QSize(600, 900));
    settle();
  }

  // The sheet for a request for Parsec in LANGUAGE, whose mail cannot open and is shown to be written by
  // hand, drawn.
  void showTheMailToWriteByHand(const char* language) {
    desktop->opens = false;
    show("help@korvanite.io", std::nullopt);
    model->setLanguage(AppLanguage::localized(language));
    settle();
    click("requestButton");
    type("Parsec");
    drawn(*sheet());
    click(*sheet(), inSheet("linkButton"));
    ASSERT_TRUE(inSheet("requestLinkFailed")->isVisible());
    drawn(*sheet());
  }

  QString text(const char* key) const { return QString::fromStdString(model->copy().text(key)); }
  // The links the sheet handed to the desktop.
  std::vector<QUrl> openedLinks() const {
    std::vector<QUrl> links;
    for (const std::string& address : desktop->addresses) {
      links.push_back(QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode));
    }
    return links;
  }
  QQuickItem* card() { return scene->root(); }

  void click(QQuickWindow& window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    settle();
  }
  void click(const QString& name) { click(scene->window(), scene->find(name)); }
  void expand(const char* group) {
    click(scene->window(), testing::findItem(scene->find(group), "disclosureHeader"));
  }

  // The open sheet, or nothing.
  QQuickWindow* sheet() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->objectName() == "remoteRequestSheet" && window->isVisible()) {
        return qobject_cast<QQuickWindow*>(window);
      }
    }
    return nullptr;
  }
  QQuickItem* inSheet(const char* name) {
    QQuickItem* item = testing::findItem(sheet()->contentItem(), name);
    if (!item) {
      throw std::runtime_error(std::string("no item named ") + name);
    }
    return item;
  }
  // The buttons a person sees in the window, in the order of its items: every shown item that is clicked.
  static std::vector<QQuickItem*> visibleButtons(QQuickWindow& window) {
    std::vector<QQuickItem*> buttons;
    std::vector<QQuickItem*> pending{window.contentItem()};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (!item->isVisible()) {
        continue;
      }
      if (item->metaObject()->indexOfSignal("clicked()") >= 0) {
        buttons.push_back(item);
      }
      const auto children = item->childItems();
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return buttons;
  }
  void type(const QString& name) {
    sheet()->setProperty("name", name);
    settle();
  }
  // Runs the loop until the window has drawn a frame: its items are then where a person sees them.
  static void drawn(QQuickWindow& window) {
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.requestUpdate();
    QElapsedTimer bound;
    bound.start();
    while (!swapped && bound.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QObject::disconnect(connection);
    ASSERT_TRUE(swapped) << "the window drew no frame";
  }

  testing::SceneUi ui;
  std::unique_ptr<SettingsScene> scene;
};

TEST_F(RemoteSupportListTest, RowsAreGroupedBySupportInTableOrder) {
  show(std::nullopt, std::nullopt);
  const auto rows = [&](const char* property) {
    QStringList result;
    const QObject* support = card()->property("support").value<QObject*>();
    for (const auto& row :
         qobject_cast<RowListModel*>(support->property(property).value<QObject*>())->rows()) {
      const auto map = row.toMap();
      result.append(map.value("name").toString() + "|" + map.value("support").toString());
    }
    return result;
  };
  const QString automatic = text("remote.support.automatic");
  const QString beta = text("remote.support.beta");
  EXPECT_EQ(rows("supportedRows"), (QStringList{"Jump Desktop|" + automatic, "Screens|" + automatic,
                                                text("remote.support.nativeName") + "|" + automatic,
                                                "RustDesk|" + beta, "AnyDesk|" + beta, "TeamViewer|" + beta,
                                                "Splashtop|" + beta, "RealVNC Server / Connect|" + beta}));
  EXPECT_EQ(rows("unavailableRows"), (QStringList{"HopToDesk|", "Chrome Remote Desktop|", "NoMachine|",
                                                  "RemotePC|", "GoToMyPC|", "Zoho Assist|", "Duet|"}));

  // Both groups start collapsed and open on a click.
  EXPECT_FALSE(scene->shows("supported_jump-desktop"));
  EXPECT_FALSE(scene->shows("unavailable_duet"));
  expand("supportedGroup");
  EXPECT_TRUE(scene->shows("supported_jump-desktop"));
  EXPECT_FALSE(scene->shows("unavailable_duet"));
  expand("unavailableGroup");
  EXPECT_TRUE(scene->shows("unavailable_duet"));
  EXPECT_EQ(scene->find("requestRow_duet")->property("text").toString(), text("remote.support.requestRow"));
}

// A new interface language relabels the rows where they stand: the lists report just the rows whose
// texts changed, the same rows show the new texts, and a request button that has the keyboard focus
// keeps it.
TEST_F(RemoteSupportListTest, ANewLanguageRelabelsTheRowsInPlaceAndTheFocusedButtonKeepsTheFocus) {
  show(std::nullopt, std::nullopt);
  expand("supportedGroup");
  expand("unavailableGroup");
  const auto list = [&](const char* property) {
    return qobject_cast<QAbstractItemModel*>(
        card()->property("support").value<QObject*>()->property(property).value<QObject*>());
  };
  ASSERT_NE(list("supportedRows"), nullptr) << "the rows are list models";
  ASSERT_NE(list("unavailableRows"), nullptr);
  ListChanges supported(*list("supportedRows"));
  ListChanges unavailable(*list("unavailableRows"));
  const auto texts = [](QQuickItem* row) {
    std::vector<std::string> result;
    for (QQuickItem* child : row->childItems()) {
      result.push_back(child->property("text").toString().toStdString());
    }
    return result;
  };
  const auto accessibleName = [](QQuickItem* item) {
    return QQmlProperty(item, "Accessible.name", qmlContext(item)).read().toString().toStdString();
  };
  const QPointer<QQuickItem> native = scene->find("supported_macos-screen-sharing");
  const QPointer<QQuickItem> button = scene->find("requestRow_duet");
  const std::string englishRequest = text("remote.support.request").toStdString();
  ASSERT_EQ(texts(native), (std::vector<std::string>{text("remote.support.nativeName").toStdString(),
                                                     text("remote.support.automatic").toStdString()}));
  ASSERT_EQ(accessibleName(button), "Duet: " + englishRequest);
  button->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(button->hasActiveFocus());

  model->setLanguage(AppLanguage::localized("de"));
  settle();
  // "Beta" reads the same in German.
  EXPECT_EQ(supported.take(), (std::vector<std::string>{"jump-desktop: support", "screens: support",
                                                        "macos-screen-sharing: name support"}));
  std::vector<std::string> requestNames;
  for (const char* id :
       {"hop-to-desk", "chrome-remote-desktop", "nomachine", "remotepc", "gotomypc", "zoho-assist", "duet"}) {
    requestNames.push_back(std::string(id) + ": requestName");
  }
  EXPECT_EQ(unavailable.take(), requestNames);
  ASSERT_FALSE(native.isNull()) << "the row was made anew";
  ASSERT_FALSE(button.isNull()) << "the row was made anew";
  EXPECT_EQ(scene->find("supported_macos-screen-sharing"), native.data());
  EXPECT_EQ(scene->find("requestRow_duet"), button.data());
  EXPECT_EQ(texts(native), (std::vector<std::string>{text("remote.support.nativeName").toStdString(),
                                                     text("remote.support.automatic").toStdString()}));
  ASSERT_NE(text("remote.support.request").toStdString(), englishRequest);
  EXPECT_EQ(accessibleName(button), "Duet: " + text("remote.support.request").toStdString());
  EXPECT_TRUE(button->hasActiveFocus());

  // The same texts announced again change nothing.
  emit model->copyChanged();
  settle();
  EXPECT_EQ(supported.take(), std::vector<std::string>{});
  EXPECT_EQ(unavailable.take(), std::vector<std::string>{});
}

TEST_F(RemoteSupportListTest, ARowOpensTheSheetWithItsNameAndTheGeneralButtonOpensItEmpty) {
  show("help@korvanite.io", std::nullopt);
  expand("unavailableGroup");
  click("requestRow_nomachine");
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->property("name").toString(), "NoMachine");
  EXPECT_EQ(sheet()->width(), 500);
  sheet()->close();
  settle();
  EXPECT_FALSE(sheet());
  EXPECT_FALSE(card()->property("requestPresented").toBool());

  click("requestButton");
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->property("name").toString(), "");
  // Nothing to ask for yet: no copy, no link.
  EXPECT_FALSE(inSheet("copyButton")->isEnabled());
  EXPECT_FALSE(inSheet("linkButton")->isVisible());
  for (const char* blank : {"   ", "\t\n"}) {
    type(blank);
    EXPECT_FALSE(inSheet("copyButton")->isEnabled());
    EXPECT_FALSE(inSheet("linkButton")->isVisible());
  }
}

// The sheet belongs to the window that shows the card: modal to it, centred over it, and while it is
// open that window takes no clicks.
TEST_F(RemoteSupportListTest, TheSheetIsModalToTheCardsWindowAndCentredOverIt) {
  show("help@korvanite.io", std::nullopt);
  QQuickWindow& host = scene->window();
  host.setPosition(300, 200);
  settle();
  click("requestButton");
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->modality(), Qt::WindowModal);
  EXPECT_EQ(sheet()->transientParent(), &host);
  EXPECT_LE((sheet()->geometry().center() - host.geometry().center()).manhattanLength(), 1)
      << "sheet at (" << sheet()->x() << ", " << sheet()->y() << "), window at (" << host.x() << ", "
      << host.y() << ")";

  // The card beneath takes no click: the group stays collapsed, the sheet keeps its name.
  type("Duet");
  expand("unavailableGroup");
  EXPECT_FALSE(scene->find("unavailableGroup")->property("expanded").toBool());
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->property("name").toString(), "Duet");

  // It follows the window it belongs to, and once it is closed the window takes clicks again.
  host.setPosition(120, 80);
  settle();
  EXPECT_LE((sheet()->geometry().center() - host.geometry().center()).manhattanLength(), 1);
  sheet()->close();
  settle();
  expand("unavailableGroup");
  EXPECT_TRUE(scene->find("unavailableGroup")->property("expanded").toBool());
}

// "Copy Message" becomes "Copied" without the button narrowing or the mail button beside it moving.
TEST_F(RemoteSupportListTest, TheCopyButtonKeepsItsWidthAndTheMailButtonStaysWhenCopied) {
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    show("help@korvanite.io", std::nullopt);
    model->setLanguage(AppLanguage::localized(language));
    settle();
    click("requestButton");
    type("Parsec");
    QQuickItem* copy = inSheet("copyButton");
    QQuickItem* link = inSheet("linkButton");
    ASSERT_TRUE(link->isVisible());
    // The row lays its buttons out before the sheet is next drawn; that is where they are seen.
    QQuickItem* row = link->parentItem();
    row->ensurePolished();
    ASSERT_GE(link->x(), copy->x() + copy->width());
    const qreal width = copy->width();
    const qreal linkX = link->mapToScene(QPointF()).x();
    click(*sheet(), copy);
    row->ensurePolished();
    ASSERT_EQ(copy->property("text").toString(), text("remote.request.copied"));
    EXPECT_EQ(copy->width(), width);
    EXPECT_EQ(link->mapToScene(QPointF()).x(), linkX);
    type("Parsec 2");
    row->ensurePolished();
    EXPECT_EQ(copy->property("text").toString(), text("remote.request.copy"));
    EXPECT_EQ(copy->width(), width);
    EXPECT_EQ(link->mapToScene(QPointF()).x(), linkX);
    scene.reset();
    settle();
  }
}

TEST_F(RemoteSupportListTest, CopyingWritesTheBodyAndTypingAgainTakesTheCopiedTitleBack) {
  show(std::nullopt, std::nullopt);
  QGuiApplication::clipboard()->setText("before");
  click("requestButton");
  type(QString(130, QChar('x')));
  // Neither a support address nor a page: no link, but copying works.
  EXPECT_FALSE(inSheet("linkButton")->isVisible());
  ASSERT_TRUE(inSheet("copyButton")->isEnabled());
  EXPECT_EQ(inSheet("copyButton")->property("text").toString(), text("remote.request.copy"));
  click(*sheet(), inSheet("copyButton"));
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(
      copied.contains("\n\nApplication: " + QString(120, QChar('x')) + "\nKorvanite: unknown (unknown)\n"))
      << copied.toStdString();
  EXPECT_FALSE(copied.contains(QString(121, QChar('x'))));
  EXPECT_EQ(inSheet("copyButton")->property("text").toString(), text("remote.request.copied"));

  type(QString(130, QChar('x')) + "y");
  EXPECT_EQ(inSheet("copyButton")->property("text").toString(), text("remote.request.copy"));
}

TEST_F(RemoteSupportListTest, TheLinkIsTheMailDraftOrTheSupportPageAndKeepsAHostileNameInTheBody) {
  struct Case {
    const char* what;
    std::optional<std::string> email;
    std::optional<std::string> page;
    const char* title;
    QString scheme;
  };
  const std::vector<Case> cases = {
      {"an address", "help@korvanite.io", "https://korvanite.io/support", "remote.request.draft", "mailto"},
      {"a page only", std::nullopt, "https://korvanite.io/support", "remote.request.contact", "https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop->addresses.clear();
    show(c.email, c.page);
    click("requestButton");
    type("Foo&cc=evil@example.invalid");
    ASSERT_TRUE(inSheet("linkButton")->isVisible());
    EXPECT_EQ(inSheet("linkButton")->property("text").toString(), text(c.title));
    click(*sheet(), inSheet("linkButton"));
    ASSERT_EQ(openedLinks().size(), 1u);
    const QUrl link = openedLinks().front();
    EXPECT_EQ(link.scheme(), c.scheme);
    if (c.scheme == "mailto") {
      EXPECT_EQ(link.path(), "help@korvanite.io");
      const QUrlQuery query(link);
      EXPECT_EQ(query.queryItems().size(), 2);
      EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Korvanite: Remote application request");
      EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded)
                      .contains("Application: Foo&cc=evil@example.invalid\n"));
      EXPECT_FALSE(query.hasQueryItem("cc"));
    } else {
      EXPECT_EQ(link.toString(), "https://korvanite.io/support");
    }
    scene.reset();
    settle();
  }
}

// With no mail program, "Open Mail" says so in the sheet and shows the prepared mail as a person writes
// it by hand: recipient, subject and message readable (no escapes), recipient and subject each with a
// button that copies it. The message has one button that copies it, the sheet's own.
TEST_F(RemoteSupportListTest, AMailDraftThatCannotOpenShowsItsPartsReadableEachToCopy) {
  struct Case {
    const char* language;
    QString subject;
    QString opening;
  };
  const Case cases[] = {
      {"en", "Korvanite: Remote application request", "Please add automatic connection detection"},
      {"de", "Korvanite: Remote-App anfordern", "Bitte ergänzt die automatische Erkennung"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    desktop->addresses.clear();
    desktop->opens = false;
    show("help@korvanite.io", std::nullopt);
    model->setLanguage(AppLanguage::localized(c.language));
    settle();
    click("requestButton");
    type("Foo & Bär 100%");
    // The message as the sheet's own copy button gives it.
    drawn(*sheet());
    click(*sheet(), inSheet("copyButton"));
    const QString message = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(message.startsWith(c.opening)) << message.toStdString();
    ASSERT_TRUE(message.contains("Foo & Bär 100%\n")) << message.toStdString();
    EXPECT_FALSE(inSheet("requestLinkFailed")->isVisible());

    click(*sheet(), inSheet("linkButton"));
    ASSERT_EQ(openedLinks().size(), 1u);
    ASSERT_TRUE(inSheet("requestLinkFailed")->isVisible());
    drawn(*sheet());
    EXPECT_EQ(inSheet("linkFailedText")->property("text").toString(), text("link.mail.openFailed"));
    EXPECT_FALSE(inSheet("linkFailedAddress")->isVisible()) << "the encoded link is not shown";
    EXPECT_FALSE(inSheet("copyLinkAddress")->isVisible());

    struct Part {
      const char* name;
      const char* label;
      QString value;
      // The title of the part's own copy button; none for the message.
      const char* copy;
    };
    const Part parts[] = {{"recipient", "link.mail.recipient", "help@korvanite.io", "link.copyAddress"},
                          {"subject", "link.mail.subject", c.subject, "link.mail.copySubject"},
                          {"message", "link.mail.message", message, nullptr}};
    for (const Part& part : parts) {
      SCOPED_TRACE(part.name);
      QQuickItem* value = inSheet((std::string("mail_") + part.name).c_str());
      QQuickItem* copy = inSheet((std::string("copyMail_") + part.name).c_str());
      EXPECT_TRUE(value->isVisible());
      EXPECT_EQ(inSheet((std::string("mailLabel_") + part.name).c_str())->property("text").toString(),
                text(part.label));
      EXPECT_EQ(value->property("text").toString(), part.value);
      EXPECT_EQ(copy->isVisible(), part.copy != nullptr);
      if (!part.copy) {
        continue;
      }
      EXPECT_EQ(copy->property("text").toString(), text(part.copy));
      QGuiApplication::clipboard()->setText("before");
      click(*sheet(), copy);
      EXPECT_EQ(QGuiApplication::clipboard()->text(), part.value);
      EXPECT_EQ(copy->property("text").toString(), text("link.mail.copied"));
    }
    // Only the part copied last says so.
    EXPECT_EQ(inSheet("copyMail_recipient")->property("text").toString(), text("link.copyAddress"));

    // The whole mail fits into the sheet, below its buttons.
    const QRectF inside(0, 0, sheet()->width(), sheet()->height());
    QQuickItem* last = inSheet("mail_message");
    EXPECT_TRUE(inside.contains(last->mapRectToScene(QRectF(0, 0, last->width(), last->height()))));

    // Every button of the sheet but the close button clicked in turn: exactly one puts the message on
    // the clipboard, the sheet's own.
    std::vector<std::string> copyingMessage;
    for (QQuickItem* button : visibleButtons(*sheet())) {
      const std::string name = button->objectName().toStdString();
      if (name == "closeButton") {
        continue;
      }
      QGuiApplication::clipboard()->setText("before");
      click(*sheet(), button);
      if (QGuiApplication::clipboard()->text() == message) {
        copyingMessage.push_back(name);
      }
      ASSERT_TRUE(inSheet("requestLinkFailed")->isVisible()) << name << " took the mail away";
    }
    EXPECT_EQ(copyingMessage, std::vector<std::string>{"copyButton"});

    // Another name makes another message: the mail shown for the old one goes, so that the message on
    // screen is never other than the one the button copies.
    type("Foo & Bär 101%");
    EXPECT_FALSE(inSheet("requestLinkFailed")->isVisible());
    click(*sheet(), inSheet("copyButton"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Foo & Bär 101%\n"));
    scene.reset();
    settle();
  }
}

// With the mail shown to be written by hand, the sheet's own button copies the message and the mail's
// buttons its other parts: whatever was copied last, the one button whose text is on the clipboard reads
// "Copied" and every other keeps its title.
TEST_F(RemoteSupportListTest, OnlyTheButtonWhoseTextIsOnTheClipboardReadsCopied) {
  struct Case {
    const char* language;
    std::vector<const char*> clicks;
  };
  const Case cases[] = {
      {"en", {"copyButton", "copyMail_subject"}},
      {"de", {"copyButton", "copyMail_subject"}},
      {"en", {"copyMail_subject", "copyButton"}},
      {"en", {"copyMail_recipient", "copyButton", "copyMail_recipient", "copyMail_subject", "copyButton"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_NO_FATAL_FAILURE(showTheMailToWriteByHand(c.language));
    std::string clicked;
    for (const char* name : c.clicks) {
      clicked += std::string(clicked.empty() ? "" : ", ") + name;
      SCOPED_TRACE(clicked);
      QGuiApplication::clipboard()->setText("before");
      click(*sheet(), inSheet(name));
      for (const CopyButton& button : kCopyButtons) {
        SCOPED_TRACE(button.name);
        const bool last = std::string(button.name) == name;
        const QString part = inSheet(button.part)->property("text").toString();
        ASSERT_FALSE(part.isEmpty());
        EXPECT_EQ(QGuiApplication::clipboard()->text() == part, last);
        EXPECT_EQ(inSheet(button.name)->property("text").toString().toStdString(),
                  text(last ? button.copiedTitle : button.title).toStdString());
      }
    }
    scene.reset();
    settle();
  }
}

// "Copied" says what the clipboard holds: once another program puts other text there or empties it, the
// button that copied reads its title again; the same text put there again leaves it "Copied". Each of the
// sheet's copy buttons, with the mail shown to be written by hand.
TEST_F(RemoteSupportListTest, ACopiedButtonReadsItsTitleAgainOnceTheClipboardHoldsOtherText) {
  struct Afterwards {
    const char* what;
    // What another program leaves on the clipboard, given the copied text.
    std::function<void(const QString& copied)> change;
    bool staysCopied;
  };
  const Afterwards changes[] = {
      {"other text", [](const QString&) { QGuiApplication::clipboard()->setText("another program's text"); },
       false},
      {"emptied", [](const QString&) { QGuiApplication::clipboard()->clear(); }, false},
      // Another copy, even of the same text, is not the button's: another program's content is never read,
      // since reading it waits for that program.
      {"the same text copied again elsewhere",
       [](const QString& copied) { QGuiApplication::clipboard()->setText(copied); }, false},
  };
  ASSERT_NO_FATAL_FAILURE(showTheMailToWriteByHand("en"));
  for (const CopyButton& button : kCopyButtons) {
    SCOPED_TRACE(button.name);
    const QString copied = inSheet(button.part)->property("text").toString();
    ASSERT_FALSE(copied.isEmpty());
    for (const Afterwards& afterwards : changes) {
      SCOPED_TRACE(afterwards.what);
      QGuiApplication::clipboard()->setText("before");
      click(*sheet(), inSheet(button.name));
      ASSERT_EQ(QGuiApplication::clipboard()->text(), copied);
      ASSERT_EQ(inSheet(button.name)->property("text").toString(), text(button.copiedTitle));
      afterwards.change(copied);
      settle();
      EXPECT_EQ(inSheet(button.name)->property("text").toString(),
                text(afterwards.staysCopied ? button.copiedTitle : button.title));
      EXPECT_EQ(sheet()->property("copied").toBool(),
                afterwards.staysCopied && std::string(button.name) == "copyButton");
    }
  }
}

TEST_F(RemoteSupportListTest, EscapeClosesTheSheetWithoutCopyingAndTheNextSheetStartsAfresh) {
  show("help@korvanite.io", std::nullopt);
  QGuiApplication::clipboard()->setText("before");
  click("requestButton");
  type("Duet");
  sheet()->requestActivate();
  QTest::keyClick(sheet(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(sheet());
  EXPECT_FALSE(card()->property("requestPresented").toBool());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_TRUE(desktop->addresses.empty());

  click("requestButton");
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->property("name").toString(), "");
  EXPECT_FALSE(sheet()->property("copied").toBool());
}

TEST_F(RemoteSupportListTest, GermanTextsGiveTheGermanRequest) {
  show(std::nullopt, std::nullopt);
  model->setLanguage(AppLanguage::localized("de"));
  settle();
  click("requestButton");
  type("Parsec");
  click(*sheet(), inSheet("copyButton"));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
      "Bitte ergänzt die automatische Erkennung für diese Remote-Desktop-Anwendung:\n\nAnwendung: Parsec\n"));
  EXPECT_EQ(inSheet("copyButton")->property("text").toString(),
            QString::fromStdString(model->copy().text("remote.request.copied")));
}

}  // namespace
}  // namespace korvanite
