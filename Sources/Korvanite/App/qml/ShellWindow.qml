import QtQuick
import QtQuick.Window
import Korvanite.Design
import Korvanite.Onboarding

// One window of the application: the common surface around the page it shows ("settings" or
// "setup"). The settings and setup pages plug in here; until they do, the surface shows the product.
Window {
    id: window
    property string page: "settings"
    title: appModel.publicName
    // The setup assistant needs room for its list and its size preview.
    minimumWidth: page === "setup" ? 560 : 0
    minimumHeight: page === "setup" ? 640 : 0
    color: Theme.palette.background

    AppSurface {
        anchors.fill: parent

        // The assistant closes the window it runs in, never another one that is in front by then.
        Loader {
            anchors.fill: parent
            active: window.page === "setup"
            sourceComponent: SetupAssistant {
                model: appModel
                onFinished: window.close()
            }
        }

        Column {
            visible: window.page !== "setup"
            anchors.centerIn: parent
            spacing: 8

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.palette.text
                text: appModel.publicName
            }
        }
    }
}
