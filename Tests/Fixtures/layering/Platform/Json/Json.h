// One row holds every folder of the platform.
#include "Platform/Foundation/Text.h"
