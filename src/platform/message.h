// The program's one-button message box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Shows `text` (UTF-8, plain text; an "&" starts a new paragraph) in a box with one button.
// Without an interactive session (tests, QUORIL_NONINTERACTIVE=1) the text is recorded instead.
void ShowMessage(std::string_view text);

// True while messages are recorded instead of shown.
bool IsNonInteractive();
void SetNonInteractive(bool on);

// The recorded messages, oldest first; taking them empties the record.
std::vector<std::string> TakeRecordedMessages();

}  // namespace platform
