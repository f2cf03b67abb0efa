// How Qt Quick draws the application's windows: with its software scene graph, on every machine. The
// windows are a few cards, texts and pictures, which it draws as quickly as a graphics device would, while
// Qt's hardware path sets up a graphics context and the device's driver for each window (on Mesa with a
// shader compiler), several times the memory of the whole program. A way of drawing that Qt's own variables
// choose stays.
#pragma once

#include <cstdlib>
#include <functional>

namespace korvanite::platform {

// Reads an environment variable: none (or empty) when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// True unless one of Qt's variables for the scene graph (QT_QUICK_BACKEND, QSG_RHI_BACKEND) chooses how
// Qt Quick draws, or chooses anything but its software scene graph.
bool drawsWithSoftwareSceneGraph(const EnvironmentLookup& environment = &std::getenv);

}  // namespace korvanite::platform
