/*
 * Ends the process at once, running no destructors or atexit handlers.
 */
#include "platform/fatal.h"

#include <cstdlib>

namespace platform {

void ExitOutOfMemory() { std::_Exit(1); }

}  // namespace platform
