// Its row allows the engine.
#include "Platform/Updates/Engine.h"
