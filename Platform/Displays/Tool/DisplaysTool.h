// krv-displays: shows the simulated display world and changes it from a terminal, for people and
// for end-to-end tests. Exit status 0 on success, 1 when the world refuses the operation, 2 for a
// bad command line; an error leaves the world unchanged and prints one line on standard error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvanite::platform::displays {

class WorldAccess;

// arguments without the program name.
int runDisplaysTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The same commands on a given world (one in memory, say); --world is refused there.
int runDisplaysTool(WorldAccess& world, const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err);

}  // namespace korvanite::platform::displays
