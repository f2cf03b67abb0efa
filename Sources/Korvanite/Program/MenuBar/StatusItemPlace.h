// Where the desktop shows the status item: in the panel of a tray host on the session bus, which draws
// the item's menu itself; embedded in an X11 tray through Qt's tray icon, whose click opens the
// program's own menu; or nowhere, and then the program must show itself in a window.
#pragma once

#include <optional>

namespace korvanite {

enum class StatusItemPlace { unknown, hostPanel, embedded, nowhere };

// hostShowsItem: whether a tray host shows the item on the bus, none until the watcher has answered.
// trayPresent: an X11 tray is there to embed it. trayIconGoesToTheBus: Qt's tray icon was seen to register
// an item of its own on the bus, as it does when it finds a host while it is made, and may not be made
// again. A host wins, since its menu is drawn as the desktop's own. While the host's answer is awaited,
// the item is nowhere yet but not known to be: Qt's tray icon must not be made while a host may be there.
StatusItemPlace chooseStatusItemPlace(std::optional<bool> hostShowsItem, bool trayPresent,
                                      bool trayIconGoesToTheBus);

}  // namespace korvanite
