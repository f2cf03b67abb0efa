// Banned for the model alone; the standard library is free.
#include <QString>
#include <vector>

#include "Platform/Json/Json.h"
#include "Product/Catalog.h"
#include "Product/Other.h"
// Upwards.
#include "Sources/Core/Control/Controller.h"
