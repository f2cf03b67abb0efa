// The platform may include the system's headers.
#include <unistd.h>

#include <string>
