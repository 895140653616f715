// Ending the process when memory for a core table cannot be had.
#pragma once

namespace platform {

// Ends the process at once with exit code 1, as the program does when a core allocation fails.
[[noreturn]] void ExitOutOfMemory();

}  // namespace platform
