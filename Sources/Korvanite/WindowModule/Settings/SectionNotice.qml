import QtQuick
import Korvanite.Design

// A notice inside a card: a symbol and a text in the callout style, wrapped over as many lines as it
// needs; a warning is set in red.
Row {
    id: notice

    property string symbol: ""
    property string text: ""
    property bool warning: false
    readonly property color tone: warning ? Qt.rgba(200 / 255, 71 / 255, 59 / 255, 1) : Theme.palette.text

    width: parent ? parent.width : implicitWidth
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        text: notice.symbol
        font: Theme.font(TextStyle.Callout, Font.DemiBold)
        color: notice.tone
        Accessible.ignored: true
    }
    Text {
        objectName: "noticeText"
        width: notice.width - x
        text: notice.text
        font: Theme.font(TextStyle.Callout)
        color: notice.tone
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
