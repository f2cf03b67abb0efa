// Whether the machine has a graphics device that draws for programs: a render node of the kernel's
// direct rendering manager. Without one, OpenGL and Vulkan are drawn by the processor.
#pragma once

#include <filesystem>

namespace korvanite::platform {

// True when devices (the kernel's folder of rendering devices unless a test gives another) holds a
// render node "renderD…"; false when it holds none or cannot be read.
bool hasGraphicsDevice(const std::filesystem::path& devices = "/dev/dri");

}  // namespace korvanite::platform
