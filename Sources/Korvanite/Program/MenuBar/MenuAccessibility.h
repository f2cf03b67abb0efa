// How a screen reader meets the status menu. Qt describes every entry of a menu as a menu item, which can
// say neither on nor off, and a widget entry twice: as the menu item of its action, and then, once the
// keyboard gives the widget the focus, as the widget with its parts, each an object of its own. The switch
// row would be a nameless group holding its texts and a check box. Here the menu that holds a switch row
// (DisplaySwitchMenuRow) gets descriptions of our own instead: the row is one check box, named with the
// row's accessibility title, described by its status line and reason, checked while the display is on,
// and without parts; the menu lists it in its entry's place, so that the highlight on the row focuses it
// alone; every other entry stays the menu item that Qt's own menus make of it. The row itself tells its
// changes (DisplaySwitchMenuRow): on and off as a change of its checked state.
#pragma once

namespace korvanite {

class MenuAccessibility {
 public:
  // Has Qt ask for these descriptions from now on; any number of times. Qt asks the factory installed last
  // first, and the application object installs Qt's own for its widgets: called after it is made. A menu
  // takes ours only if it holds its switch row when Qt first asks for its description, which happens with
  // its first accessibility event.
  static void install();
};

}  // namespace korvanite
