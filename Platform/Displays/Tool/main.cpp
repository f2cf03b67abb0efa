// krv-displays: the display world's control tool (see DisplaysTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "Platform/Displays/Tool/DisplaysTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return korvanite::platform::displays::runDisplaysTool(arguments, std::cout, std::cerr);
}
