import QtQuick
import Korvanite.Design

// The focus ring of every control: a 2-point border in the accent colour around its target, drawn
// while the target has the focus and the person steers with the keyboard (a pointer press hides it).
// Place it as the last child of the control (or of the part it rings); outset is how far it reaches
// beyond the target's edges.
Rectangle {
    id: ring

    property Item target: parent
    property real outset: 3
    // Whose focus it shows: the target's, unless the target is a part of the focused control.
    property bool focused: target !== null && target.activeFocus

    objectName: "focusRing"
    x: -outset
    y: -outset
    width: target ? target.width + 2 * outset : 0
    height: target ? target.height + 2 * outset : 0
    radius: height / 2
    color: "transparent"
    border.width: 2
    border.color: Theme.palette.accent
    // The singleton is read first, so that it exists (and listens) before any control has the focus.
    visible: KeyboardFocus.ringsShown && focused
    Accessible.ignored: true
}
