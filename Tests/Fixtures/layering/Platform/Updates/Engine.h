// A folder with a row of its own is not part of its parent's row.
#include "Platform/Updates/Windows/Prompt.h"
