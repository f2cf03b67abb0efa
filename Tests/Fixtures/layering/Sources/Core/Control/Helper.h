// The system's headers are banned for all of Sources, Qt for the model only.
#include <unistd.h>

#include <QString>
