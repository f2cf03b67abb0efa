import QtQuick
import Korvanite.Design

// The window background: the palette's background with a soft white wash from the top edge to the
// middle. It fills the whole window, also under a transparent title bar.
Rectangle {
    color: Theme.palette.background

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: parent.height / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, Theme.isDark ? 0.03 : 0.5) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
}
