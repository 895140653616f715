// The upgrades of older script layouts, done on the script's bytes in memory: the caller writes
// the result back only when every upgrade succeeded, so an interruption never leaves a
// half-upgraded script on the disk. Offsets and counts are checked against the bytes in hand.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "sequons/script_format.h"

namespace script {

// The version formed by the digits among signature bytes 6 to 10 ("Quoril03.1" gives 31).
int32_t VersionOf(const char* signature, int64_t size);

// Tool blocks of 32 bytes become 48 (Droste, Mutate and Warp get byte 32 = 1); the effect
// blocks' edge option becomes 1 for Mirage and 0 for the others.
bool UpgradeToolHeaders(QByteArray& file, TScriptHeader& header, std::vector<TScriptStep>& steps);
// Effect events of 84 bytes become 108.
bool UpgradeEffectEvents(QByteArray& file, TScriptHeader& header, std::vector<TScriptStep>& steps);
// View blocks of 28 bytes become 48 with their track mode, track records of 4 bytes become 16.
bool UpgradeWanderData(QByteArray& file, TScriptHeader& header, std::vector<TScriptStep>& steps);
// Writes the version text, the header (version 31) and the steps from the start of `file`.
bool WriteHead(QByteArray& file, const char* versionText, TScriptHeader& header,
               const std::vector<TScriptStep>& steps);

}  // namespace script
