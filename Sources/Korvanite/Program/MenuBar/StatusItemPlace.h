// Where the desktop shows the status item: in the panel of a tray host on the session bus, which draws
// the item's menu itself; embedded in an X11 tray as the item's own icon, whose click opens the
// program's own menu; or nowhere, and then the program must show itself in a window.
#pragma once

#include <optional>

namespace korvanite {

enum class StatusItemPlace { unknown, hostPanel, embedded, nowhere };

// hostShowsItem: whether a tray host shows the item on the bus, none until the watcher has answered.
// trayHoldsItem: whether an X11 tray holds the item's icon, none while the icon waits for the tray to take
// it. A host wins, since its menu is drawn as the desktop's own. While either answer is awaited, the item
// is nowhere yet but not known to be: an icon embedded meanwhile would stand beside the host's item until
// the host's answer came, and a tray that takes its icons at once would have a window flash up beside it.
StatusItemPlace chooseStatusItemPlace(std::optional<bool> hostShowsItem, std::optional<bool> trayHoldsItem);

}  // namespace korvanite
