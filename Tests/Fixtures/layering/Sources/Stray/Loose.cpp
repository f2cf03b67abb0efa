// A folder the table does not name.
#include "Platform/Foundation/Text.h"
