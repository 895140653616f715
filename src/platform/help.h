// Opens topics of the program's help.
#pragma once

#include <functional>
#include <string>

class QUrl;

namespace platform {

// Opens `topic` of the help file `helpFile`: the topic's HTML page in an "html" folder beside
// the help file when it exists, else the help file itself; nothing happens when neither exists.
// Returns whether something was opened. `opener` opens the page (tests give their own); empty,
// the desktop's URL opener does.
using TUrlOpener = std::function<bool(const QUrl&)>;
bool OpenHelpTopic(const std::string& helpFile, const std::string& topic, const TUrlOpener& opener = {});

}  // namespace platform
