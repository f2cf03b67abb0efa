import QtQuick
import Korvanite.Design

// A 1-point separator in the palette's hairline colour, as wide as offered.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: Theme.palette.hairline
}
