#include "Sources/Korvanite/WindowModule/App/MenuLauncher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>

#include "Platform/WindowSystem/WindowSystem.h"

namespace korvanite {

namespace {

// The menu as a popup that takes the pointer and the keys (Qt::Popup), or as a plain popup that takes
// neither (Qt::ToolTip, the one kind of window Qt's Wayland client makes a popup without a press). A
// menu that changes its kind is made anew the next time it is shown.
void makeKind(QMenu& menu, Qt::WindowType kind) {
  if (menu.windowType() != kind) {
    menu.hide();
    menu.setWindowFlags((menu.windowFlags() & ~Qt::WindowType_Mask) | kind);
  }
}

// While a plain popup is open: the window's keys go to the menu, and a press in the window, the window
// going inactive or hidden closes the menu. The press that closes it goes no further, nor does its release:
// it must not also press the button below the pointer, which would open the menu again. Ends with the
// menu's closing, or once that release has come; one at a time.
class PlainPopupWatch : public QObject {
 public:
  static constexpr const char* name = "plainPopupWatch";

  static void watch(QMenu& menu, QWindow& window) {
    // A watch still waiting for a release belongs to an opening that is over.
    delete menu.findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    new PlainPopupWatch(menu, window);
  }

 private:
  PlainPopupWatch(QMenu& menu, QWindow& window) : QObject(&menu), menu_(menu), window_(&window) {
    setObjectName(QLatin1String(name));
    window.installEventFilter(this);
    connect(&window, &QWindow::activeChanged, this, [this] {
      if (window_ && !window_->isActive()) {
        menu_.hide();
      }
    });
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
      if (!visible) {
        swallowedButtons_ = Qt::NoButton;
        menu_.hide();
      }
    });
    connect(&menu, &QMenu::aboutToHide, this, &PlainPopupWatch::endUnlessSwallowing);
  }

  void endUnlessSwallowing() {
    if (swallowedButtons_ == Qt::NoButton) {
      deleteLater();
    }
  }

 public:
  ~PlainPopupWatch() override {
    if (window_) {
      window_->removeEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
        if (menu_.isVisible()) {
          QCoreApplication::sendEvent(&menu_, event);
          return true;
        }
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (!menu_.isVisible()) {
          return false;
        }
        swallowedButtons_ |= static_cast<QMouseEvent*>(event)->button();
        menu_.hide();
        return true;
      case QEvent::MouseButtonRelease: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!(swallowedButtons_ & button)) {
          return false;
        }
        swallowedButtons_ &= ~button;
        if (swallowedButtons_ == Qt::NoButton && !menu_.isVisible()) {
          deleteLater();
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  QMenu& menu_;
  QPointer<QWindow> window_;
  // The buttons whose press closed the menu and whose release has not come yet.
  Qt::MouseButtons swallowedButtons_;
};

}  // namespace

MenuLauncher::MenuLauncher(QObject* parent) : QObject(parent) {}

void MenuLauncher::setMenu(QObject* menu) {
  QObject* asMenu = qobject_cast<QMenu*>(menu);
  if (asMenu == menu_.data()) {
    return;
  }
  menu_ = asMenu;
  emit menuChanged();
}

void MenuLauncher::openMenu(QPointF globalPoint, QWindow* window) {
  QTimer::singleShot(0, this, [this, point = globalPoint.toPoint(), window = QPointer<QWindow>(window)] {
    auto* menu = qobject_cast<QMenu*>(menu_.data());
    if (!menu || !window) {
      return;
    }
    // On Wayland a popup that grabs gets the keys only where the compositor gives them to it, and some never
    // do; the window itself has them. A plain popup, whose keys the window passes on, behaves the same on
    // every compositor, whether a press or a tray host asked for it (a host gives no press serial at all).
    const bool plain = platform::onWayland();
    makeKind(*menu, plain ? Qt::ToolTip : Qt::Popup);
    // The menu's own window, made now so that it knows its parent before it is shown.
    menu->winId();
    menu->windowHandle()->setTransientParent(window);
    if (plain) {
      PlainPopupWatch::watch(*menu, *window);
    }
    menu->popup(point);
  });
}

}  // namespace korvanite
