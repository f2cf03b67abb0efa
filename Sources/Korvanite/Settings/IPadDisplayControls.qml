import QtQuick

// Filled by the iPad section.
Item {}
