import QtQuick
import Korvanite.Design

// The capsule push button of the interface in three kinds. Filled kinds carry a vertical gradient, the
// secondary kind the surface colour; a pressed button shrinks to 97 % on a short spring and its shadow
// tightens. Under Reduce Motion it keeps its size and only the shadow changes, at once. Tab reaches it
// while enabled; Space and Return press it.
Item {
    id: button

    enum Kind { Primary, Secondary, Destructive }

    property int kind: TactileButton.Kind.Primary
    property string text: ""
    // Every label the button may show, for a button whose label changes (such as "Copy" and then
    // "Copied"): it keeps the width of the widest, so that it and its neighbours stay where they are.
    property var labels: []
    readonly property bool pressed: hitArea.pressed
    signal clicked()

    readonly property bool filled: kind !== TactileButton.Kind.Secondary
    readonly property color topColor: kind === TactileButton.Kind.Destructive
                                      ? Qt.rgba(190 / 255, 67 / 255, 56 / 255, 1) : Theme.palette.filledAccentTop
    readonly property color bottomColor: kind === TactileButton.Kind.Destructive
                                         ? Qt.rgba(169 / 255, 54 / 255, 45 / 255, 1) : Theme.palette.filledAccent
    readonly property real highlightOpacity: filled ? 0.35 : (Theme.isDark ? 0.12 : 0.9)
    readonly property color rimColor: filled ? Qt.rgba(0, 0, 0, 0.12)
                                             : Qt.rgba(Theme.palette.hairline.r, Theme.palette.hairline.g,
                                                       Theme.palette.hairline.b,
                                                       Math.min(1, Theme.palette.hairline.a * 1.6))
    readonly property color shadowBase: filled ? bottomColor : Qt.rgba(0, 0, 0, 1)
    readonly property real shadowOpacity: pressed ? 0.12 : (filled ? 0.3 : 0.08)

    // The widest label, measured like the shown one.
    readonly property real labelWidth: {
        let widest = label.implicitWidth
        for (let i = 0; i < labelMeasures.children.length; ++i) {
            const measure = labelMeasures.children[i]
            if (measure !== labelRepeater)
                widest = Math.max(widest, measure.implicitWidth)
        }
        return widest
    }

    implicitWidth: labelWidth + 32
    implicitHeight: Math.max(30, label.implicitHeight + 8)
    opacity: enabled ? 1 : 0.45
    scale: pressed && !Theme.reduceMotion ? 0.97 : 1

    Behavior on scale {
        enabled: !Theme.reduceMotion
        NumberAnimation {
            duration: Theme.springDuration(0.2, 0.7)
            easing: Theme.spring(0.2, 0.7)
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()

    activeFocusOnTab: enabled
    Keys.onPressed: event => {
        event.accepted = KeyboardFocus.activates(event.key, event.modifiers, event.isAutoRepeat)
        if (event.accepted)
            button.clicked()
    }

    SoftShadow {
        objectName: "buttonShadow"
        anchors.fill: parent
        anchors.margins: -reach
        cornerRadius: button.height / 2
        color: Qt.rgba(button.shadowBase.r, button.shadowBase.g, button.shadowBase.b, button.shadowOpacity)
        blurRadius: button.pressed ? 1 : 5
        offsetY: button.pressed ? 0.5 : 2.5
    }
    Rectangle {
        objectName: "buttonFill"
        anchors.fill: parent
        radius: height / 2
        color: Theme.palette.surface
        gradient: button.filled ? fillGradient : null

        Gradient {
            id: fillGradient
            GradientStop { position: 0; color: button.topColor }
            GradientStop { position: 1; color: button.bottomColor }
        }
    }
    GradientShape {
        anchors.fill: parent
        cornerRadius: height / 2
        lineWidth: 1
        colors: [Qt.rgba(1, 1, 1, button.highlightOpacity), Qt.rgba(1, 1, 1, 0)]
        end: Qt.point(0, 0.5)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: button.rimColor
    }
    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, Math.max(0, button.width - 32))
        text: button.text
        font: Theme.font(TextStyle.Body, Font.DemiBold)
        color: button.filled ? "white" : Theme.palette.text
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }
    FocusRing {}
    Item {
        id: labelMeasures
        visible: false

        Repeater {
            id: labelRepeater
            model: button.labels

            Text {
                required property string modelData
                text: modelData
                font: label.font
                maximumLineCount: 1
                wrapMode: Text.NoWrap
            }
        }
    }
    MouseArea {
        id: hitArea
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
        // Only the capsule takes the pointer, not the corners of its bounding box.
        containmentMask: QtObject {
            function contains(point: point): bool {
                const radius = button.height / 2
                const centreX = Math.min(Math.max(point.x, radius), button.width - radius)
                const dx = point.x - centreX
                const dy = point.y - radius
                return dx * dx + dy * dy <= radius * radius
            }
        }
    }
}
