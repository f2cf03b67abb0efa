// Where the desktop shows the status item: in the panel of a tray host on the session bus, which draws
// the item's menu itself; embedded in an X11 tray as the item's own icon, whose click opens the
// program's own menu; or nowhere, and then the program must show itself in a window.
#pragma once

#include <optional>

namespace korvanite {

enum class StatusItemPlace { unknown, hostPanel, embedded, nowhere };

// hostShowsItem: whether a tray host shows the item on the bus, none until the watcher has answered.
// trayPresent: an X11 tray is there to embed it. A host wins, since its menu is drawn as the desktop's
// own. While the host's answer is awaited, the item is nowhere yet but not known to be: an icon embedded
// meanwhile would stand beside the host's item until the answer came.
StatusItemPlace chooseStatusItemPlace(std::optional<bool> hostShowsItem, bool trayPresent);

}  // namespace korvanite
