import QtQuick

// Filled by the remote application support list.
Item {}
