import QtQuick
import Korvanite.Design

// Text in the body style and the palette's text colour: what a card's content is set in.
Text {
    font: Theme.font(TextStyle.Body)
    color: Theme.palette.text
    wrapMode: Text.Wrap
}
