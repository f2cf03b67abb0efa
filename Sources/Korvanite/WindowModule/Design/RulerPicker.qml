import QtQuick
import Korvanite.Design

// The size picker: a ruler plate with one detent per choice, a sliding thumb and the names underneath.
// It takes drags and clicks on the plate, clicks on the names, the arrow keys while focused and the
// adjust actions of assistive technologies. A drag moves the thumb and the bold name along with the
// pointer and writes selection once, when it ends. The caller owns the choice: bind selection and
// follow selectionChanged. sizes holds DisplaySize raw values.
Item {
    id: picker

    property var sizes: []
    property string selection: ""
    property var label: function (size) { return size }
    property var caption: function (size) { return undefined }
    property string accessibilityTitle: ""

    // The position under the pointer while a drag runs, else -1.
    property int dragIndex: -1

    readonly property int count: sizes ? sizes.length : 0
    readonly property int selectedPosition: count > 0 ? sizes.indexOf(selection) : -1
    readonly property int index: dragIndex >= 0 ? dragIndex : Math.max(0, selectedPosition)

    implicitWidth: 360
    implicitHeight: track.height + 10 + names.height
    opacity: enabled ? 1 : 0.5
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Slider
    Accessible.name: accessibilityTitle
    Accessible.description: selectedPosition >= 0 ? String(label(selection)) : ""
    Accessible.focusable: enabled
    Accessible.onIncreaseAction: adjust(1)
    Accessible.onDecreaseAction: adjust(-1)

    // Moves the selection by step, clamped to the ends. Returns whether the key was handled: a disabled
    // picker or a selection that is not among the sizes lets the key pass on.
    function adjust(step) {
        if (!enabled || selectedPosition < 0)
            return false
        const target = Math.min(Math.max(selectedPosition + step, 0), count - 1)
        if (target !== selectedPosition) {
            selection = sizes[target]
            Theme.alignmentFeedback()
        }
        return true
    }

    // The slider that assistive technologies see: value, range and step. A value they set is rounded
    // to a position and chosen when valid; value then follows the selection again.
    readonly property real accessiblePosition: Math.max(0, selectedPosition)
    property real value: accessiblePosition
    readonly property real minimumValue: 0
    readonly property real maximumValue: Math.max(count, 2) - 1
    readonly property real stepSize: 1
    onValueChanged: {
        if (value !== accessiblePosition) {
            setAccessibleValue(value)
            value = Qt.binding(() => accessiblePosition)
        }
    }

    function setAccessibleValue(value) {
        if (!enabled || count === 0 || !isFinite(value))
            return
        const target = Math.round(value)
        if (target >= 0 && target < count)
            selection = sizes[target]
    }

    function dragMoved(x) {
        if (!enabled || track.width <= 0 || count === 0 || !isFinite(x))
            return
        const candidate = Math.min(Math.max(Math.trunc(x / track.width * count), 0), count - 1)
        if (candidate !== index)
            Theme.alignmentFeedback()
        dragIndex = candidate
    }
    function dragEnded() {
        if (enabled && dragIndex >= 0 && dragIndex < count)
            selection = sizes[dragIndex]
        dragIndex = -1
    }
    function nameClicked(size) {
        selection = size
        Theme.alignmentFeedback()
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Right || event.key === Qt.Key_Up)
            event.accepted = adjust(1)
        else if (event.key === Qt.Key_Left || event.key === Qt.Key_Down)
            event.accepted = adjust(-1)
        else
            event.accepted = false
    }

    Item {
        id: track
        objectName: "rulerTrack"
        width: picker.width
        height: 54

        Ruler {
            y: 6
            width: track.width
            height: 42
            detents: picker.count
            isDark: Theme.isDark
        }

        Item {
            id: thumb
            objectName: "rulerThumb"
            // The choice it stands on, as a position that springs from one choice to the next. Only a
            // change of the choice moves it with the spring: the ruler taking its width, as it does when
            // its window is first laid out, puts it in place at once.
            property real position: picker.index
            width: 10
            height: 54
            x: picker.count > 0 ? track.width * (position + 0.5) / picker.count - 5 : -5
            visible: picker.count > 0

            Behavior on position {
                enabled: !Theme.reduceMotion
                NumberAnimation {
                    duration: Theme.springDuration(0.3, 0.75)
                    easing: Theme.spring(0.3, 0.75)
                }
            }

            SoftShadow {
                anchors.fill: parent
                anchors.margins: -reach
                cornerRadius: 5
                color: Qt.rgba(Theme.palette.accent.r, Theme.palette.accent.g, Theme.palette.accent.b, 0.35)
                blurRadius: 6
                offsetY: 3
            }
            SoftShadow {
                anchors.fill: parent
                anchors.margins: -reach
                cornerRadius: 5
                color: Qt.rgba(0, 0, 0, 0.25)
                blurRadius: 2
                offsetY: 1
            }
            Rectangle {
                anchors.fill: parent
                radius: 5
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.palette.accentTop }
                    GradientStop { position: 1; color: Theme.palette.accent }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 5
                color: "transparent"
                border.width: 2
                border.color: "white"
            }
        }

        MouseArea {
            anchors.fill: parent
            enabled: picker.enabled
            onPressed: mouse => picker.dragMoved(mouse.x)
            onPositionChanged: mouse => picker.dragMoved(mouse.x)
            onReleased: picker.dragEnded()
            onCanceled: picker.dragIndex = -1
        }
    }

    Row {
        id: names
        objectName: "rulerNames"
        y: track.height + 10
        width: picker.width
        Accessible.ignored: true

        Repeater {
            model: picker.sizes

            Item {
                id: entry
                required property var modelData
                required property int index
                readonly property bool current: index === picker.index
                readonly property var captionText: picker.caption(modelData)

                width: picker.count > 0 ? picker.width / picker.count : 0
                height: entryColumn.height

                Column {
                    id: entryColumn
                    width: parent.width
                    spacing: 2

                    // Every name reserves two lines, so one- and two-line names stay aligned.
                    Item {
                        width: parent.width
                        height: Math.ceil(nameMetrics.lineSpacing * 2)

                        Text {
                            objectName: "rulerName"
                            width: parent.width
                            text: picker.label(entry.modelData) ?? ""
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: Theme.font(TextStyle.Callout, entry.current ? Font.DemiBold : Font.Normal)
                            color: entry.current ? Theme.palette.text : Theme.palette.muted
                        }
                    }
                    Text {
                        width: parent.width
                        visible: entry.captionText !== undefined && entry.captionText !== null
                        text: visible ? String(entry.captionText) : ""
                        horizontalAlignment: Text.AlignHCenter
                        font: Theme.font(TextStyle.Caption)
                        color: Theme.palette.muted
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: picker.enabled
                    onClicked: picker.nameClicked(entry.modelData)
                }
            }
        }
    }

    FontMetrics {
        id: nameMetrics
        font: Theme.font(TextStyle.Callout, Font.DemiBold)
    }

    FocusRing {
        outset: 5
        radius: 12
    }
}
