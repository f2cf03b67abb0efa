// The file next to it belongs to the same folder.
#include "Helper.h"
#include "Sources/Core/Model/Value.h"
// Below no row.
#include "Tests/Support/Fake.h"
