import QtQuick
import Korvanite.Design

// Secondary small print: callout style in the muted colour, wrapped over as many lines as it needs and
// never cut short.
Text {
    width: parent ? parent.width : implicitWidth
    font: Theme.font(TextStyle.Callout)
    color: Theme.palette.muted
    wrapMode: Text.Wrap
    elide: Text.ElideNone
}
