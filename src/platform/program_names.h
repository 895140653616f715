// The names the platform files things under. The platform knows no program: the program's start
// hands them over once, before anything asks for a folder, a setting or a message box.
#pragma once

#include <string>

namespace platform {

struct TProgramNames {
    std::string organisation;  // settings of a key path that names no organisation
    std::string program;       // title of message boxes; the private temporary folder
    std::string dataFolder;    // the program's folder below the generic data locations
    // The machine-wide data is also looked for in the program's own install (<bin>/../share)
    // and build folder (<bin>/share), so that it is found from any prefix.
    bool dataBesideProgram = false;
};

// Called once by main (and by the test and benchmark starts that stand in for it).
void SetProgramNames(TProgramNames names);
const TProgramNames& ProgramNames();

}  // namespace platform
