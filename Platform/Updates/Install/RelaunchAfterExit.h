// Starting the updated application once this process has ended: a small child waits for the end of
// this process (the close of a pipe that only this process holds) and then becomes the new program
// with the same arguments. The new program never meets the old one, which still holds its single-instance
// lock and the display until it has quit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvanite::platform {

// Throws std::system_error when the waiting child cannot be started.
void relaunchAfterExit(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace korvanite::platform
