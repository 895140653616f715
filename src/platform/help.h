// Opens topics of the program's help.
#pragma once

#include <functional>
#include <string>

class QUrl;

namespace platform {

// How an attempt to show a help topic ended.
enum class THelpResult {
    Opened,
    NoFile,    // neither the topic's page nor the help file exists
    NoViewer,  // the desktop has nothing that shows the page
};

// Where `topic` of the help file `helpFile` is: the topic's own page in an "html" folder beside
// the help file when it exists; else the help file itself, at the section `anchor` (when given)
// of an HTML help file. An empty URL when neither exists.
QUrl HelpTopicUrl(const std::string& helpFile, const std::string& topic, const std::string& anchor);

// Opens that place with `opener` (tests give their own); empty, the desktop's URL opener does.
using TUrlOpener = std::function<bool(const QUrl&)>;
THelpResult OpenHelpTopic(const std::string& helpFile, const std::string& topic, const std::string& anchor,
                          const TUrlOpener& opener = {});

}  // namespace platform
