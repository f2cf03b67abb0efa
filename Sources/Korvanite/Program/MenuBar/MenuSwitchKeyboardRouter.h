// Lets Return, Space and keypad Enter toggle the display switch while its row is highlighted in the
// open status menu. While routing, it watches every key press of the application (installed when the
// menu opens, removed when it closes); a key it does not consume goes on to the menu unchanged.
#pragma once

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>

namespace korvanite {

class MenuSwitchKeyboardRouter : public QObject {
  Q_OBJECT

 public:
  // item: the display item while it shows the switch row. activate asks for the opposite of the
  // display's state.
  MenuSwitchKeyboardRouter(QMenu* menu, QAction* item, std::function<void()> activate,
                           QObject* parent = nullptr);
  ~MenuSwitchKeyboardRouter() override;

  // Starts routing; a second begin() keeps a single watch.
  void begin();
  void end();
  bool isRouting() const { return routing_; }

  // True when the event was consumed: a press (not a repeat, which is consumed without acting) of one
  // of the three keys without Ctrl, Alt or Meta, while the display item is highlighted, shows the row
  // and is enabled.
  bool handle(const QKeyEvent& event, const QAction* highlightedItem);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QMenu> menu_;
  QPointer<QAction> item_;
  std::function<void()> activate_;
  bool routing_ = false;
};

}  // namespace korvanite
