/*
 * Turns a fixed-column text table into parallel lists and hands them to the engine. ParseQuoEffs
 * cuts the text into lines and AddLine files them by kind, while QuoEffsResourceText supplies the
 * built-in text. InstallQuoEffs then replaces the engine's lists, so it has to run before
 * CodeIndex can find a code or a TRunConfig can build its map entries.
 */
#include "engine/quoeffs.h"

#include <QFile>

#include "engine/engine.h"

// The resource file is compiled into the static core library; naming it here keeps the linker
// from dropping it.
static void InitCoreResources() { Q_INIT_RESOURCE(core); }

namespace {

constexpr size_t kShortestLine = 9;  // shorter lines are skipped
constexpr size_t kKindAt = 0, kCodeAt = 4, kHotKeyAt = 8, kNameAt = 15;

// The decimal digits of the field [from, to) of the line, other characters skipped.
int32_t DigitsOf(std::string_view line, size_t from, size_t to)
{
    int32_t value = 0;
    for (size_t i = from; i < to && i < line.size(); ++i)
        if (line[i] >= '0' && line[i] <= '9')
            value = value * 10 + (line[i] - '0');
    return value;
}

bool IsToolOrEffect(int32_t kind, int32_t code) { return kind >= 1000 && kind <= 2999 && code < 3000; }
constexpr int32_t kWanderKind = 6000;
constexpr int32_t kMapKind = 7000;

void AddLine(std::string_view line, TQuoEffsTable& table)
{
    const int32_t kind = DigitsOf(line, kKindAt, kCodeAt);
    const int32_t code = DigitsOf(line, kCodeAt, kHotKeyAt);
    const int32_t hotKey = DigitsOf(line, kHotKeyAt, kNameAt);
    const std::string name(line.size() > kNameAt ? line.substr(kNameAt) : std::string_view());

    // Code, hot key and name share one index, so a full table drops the whole entry rather than
    // part of it.
    if (IsToolOrEffect(kind, code)) {
        if (table.codeCount >= TQuoEffsTable::kMaxCodes)
            return;
        table.codes[size_t(table.codeCount)] = code;
        table.hotKeys[size_t(table.codeCount)] = hotKey;
        table.codeNames.push_back(name);
        ++table.codeCount;
    } else if (kind == kWanderKind) {
        if (table.wanderCount >= TQuoEffsTable::kMaxWander)
            return;
        table.wanderCodes[size_t(table.wanderCount)] = code;
        table.wanderNames.push_back(name);
        ++table.wanderCount;
    } else if (kind == kMapKind) {
        // The code field is four digits wide, so its largest value, 9999, fits in 16 bits.
        table.mapCodes.push_back(int16_t(code));
        table.mapNames.push_back(name);
    }
}

}  // namespace

void ParseQuoEffs(std::string_view text, TQuoEffsTable& table)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // The CR goes before the empty test, so that a blank CR LF line ends the table just as a
        // bare LF does.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        if (line.size() < kShortestLine)
            continue;
        AddLine(line, table);
    }
}

std::string QuoEffsResourceText()
{
    InitCoreResources();
    QFile file(QStringLiteral(":/QUOEFFS"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Overwrites what was installed before. Wander codes and their count go to the shared context,
// while the wander names stay in the engine.
void InstallQuoEffs(TQuoEngine& engine, const TQuoEffsTable& table)
{
    engine.codeCount = table.codeCount;
    engine.codes = table.codes;
    engine.codeNames = table.codeNames;
    engine.wanderNames = table.wanderNames;
    engine.mapCodes = table.mapCodes;
    engine.mapNames = table.mapNames;
    engine.ctx->wanderCount = table.wanderCount;
    engine.ctx->wanderCodes = table.wanderCodes;
}

// The result also indexes the engine's weights, which ComputeWeights fills in the same order; -1
// means the code is not in the table.
int TQuoEngine::CodeIndex(int32_t code) const
{
    for (int i = 0; i < codeCount && i < kMaxCodes; ++i)
        if (codes[size_t(i)] == code)
            return i;
    return -1;
}
