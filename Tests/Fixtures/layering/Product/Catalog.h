#include "Platform/Foundation/Text.h"
