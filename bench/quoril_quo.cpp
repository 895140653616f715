// quoril-quo: writes a run configuration (.quo) in which only the named tools and effects take
// part, for measurements of a saver that runs nothing but them (see bench/README.md).
//
// The file is read and written by the program's own configuration code, so that it is what the
// configuration dialog would have written after unticking every other class: the options, wander
// patterns, map functions, pictures and scripts are the base file's (the defaults without one).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/options_format.h"
#include "private_home.h"
#include "engine/run_config.h"

namespace {

struct TOptions {
    QString base;
    QString out;
    QStringList only;
    bool list = false;
    char source = 0;        // the picture source, 0: the base's
    int32_t perPicture = 0;  // actions on a picture, 0: the base's
    bool plain = false;      // tiles, maps and masks off
    QString settings;        // the user's settings file to write, naming the configuration
    int32_t speed = 0;       // speed code written into those settings
};

bool ParseOptions(const QCoreApplication& app, TOptions& options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes a Quoril run configuration in which only the named tools and effects "
                                     "take part.");
    parser.addHelpOption();
    parser.addOption({"base", "Configuration whose other settings are kept (default: the defaults).", "path"});
    parser.addOption({"only", "Tools and effects taking part, by name, comma-separated (e.g. Crater,Mutate).", "list"});
    parser.addOption({"out", "The configuration to write.", "path"});
    parser.addOption({"list", "Print the names of the tools and effects and stop."});
    parser.addOption({"source", "Picture source: G gallery, F folder, D desktop (default: the base's).", "letter"});
    parser.addOption({"per-picture", "Actions on a picture before the next one (default: the base's).", "count"});
    parser.addOption({"plain", "Tiles, maps and masks off: every frame is the picture as the classes leave it."});
    parser.addOption({"settings",
                      "Also write this user settings file (~/.config/Brindlex/Quoril.conf) naming the configuration, "
                      "as the dialog's Save As does.", "path"});
    parser.addOption({"speed", "Speed code 1 (slow) to 4 (fast) of those settings (default 3).", "code"});
    parser.process(app);
    options.base = parser.value("base");
    options.out = parser.value("out");
    options.only = parser.value("only").split(',', Qt::SkipEmptyParts);
    for (QString& name : options.only)
        name = name.trimmed();
    options.list = parser.isSet("list");
    if (options.list)
        return true;
    const QString source = parser.value("source");
    if (!source.isEmpty()) {
        if (source.size() != 1 || !QStringLiteral("GFD").contains(source)) {
            std::fprintf(stderr, "--source takes G, F or D\n");
            return false;
        }
        options.source = char(source.at(0).toLatin1());
    }
    if (parser.isSet("per-picture") && (options.perPicture = parser.value("per-picture").toInt()) < 1) {
        std::fprintf(stderr, "--per-picture takes a count of 1 or more\n");
        return false;
    }
    options.plain = parser.isSet("plain");
    options.settings = parser.value("settings");
    options.speed = parser.isSet("speed") ? parser.value("speed").toInt() : kDefaultQuoOpts.speedCode;
    if (options.speed < 1 || options.speed > 4) {
        std::fprintf(stderr, "--speed takes 1 to 4\n");
        return false;
    }
    if (options.out.isEmpty() || options.only.isEmpty()) {
        std::fprintf(stderr, "give --only and --out (see --help)\n");
        return false;
    }
    return true;
}

// The table index of every name, matched without regard to case; false, naming the first
// unknown one, when a name is not a tool or effect of the table.
bool IndicesOfNames(const TQuoEngine& engine, const QStringList& names, std::vector<bool>& chosen)
{
    chosen.assign(size_t(engine.codeCount), false);
    for (const QString& name : names) {
        bool found = false;
        for (int i = 0; i < engine.codeCount; ++i) {
            if (name.compare(QString::fromStdString(engine.codeNames[size_t(i)]), Qt::CaseInsensitive) == 0) {
                chosen[size_t(i)] = true;
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "no tool or effect is named %s (--list names them)\n", qPrintable(name));
            return false;
        }
    }
    return true;
}

// One entry for every class of the table, so that none is left to the weight a class without
// an entry gets; a class keeps the weight the base gave it, or 1.
void EnableOnly(TRunConfig& config, const TQuoEngine& engine, const std::vector<bool>& chosen)
{
    std::vector<TWeightEntry> entries;
    for (int i = 0; i < engine.codeCount; ++i) {
        const int32_t code = engine.codes[size_t(i)];
        int32_t weight = 1;
        for (const TWeightEntry& old : config.actionEntries)
            if (old.code == code && old.weight > 0)
                weight = old.weight;
        entries.push_back(MakeWeightEntry(code, chosen[size_t(i)] ? 1 : 0, weight));
    }
    config.actionEntries = std::move(entries);
}

// The user's settings as the configuration dialog leaves them after a Save As of `config`, with the
// default options but for the speed.
bool WriteSettings(const QString& path, const QString& config, int32_t speed)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue("QuoSSCfg", config);
    TQuoOptsRec opts = kDefaultQuoOpts;
    opts.speedCode = speed;
    const std::array<uint8_t, sizeof(TQuoOptsRec)> bytes = QuoOptsToBytes(opts);
    settings.setValue("QuoOpts", QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void PrintMessages(TQuoEngine& engine)
{
    for (const std::string& text : engine.ctx->messages.Take())
        std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    platform::SetProgramNames(kProgramNames);
    // The user's own settings and data stay out of what is written.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    UsePrivateHome(home.path());

    QCoreApplication app(argc, argv);
    TOptions options;
    if (!ParseOptions(app, options))
        return 2;

    TQuoEngine engine(nullptr, 1);
    if (options.list) {
        for (int i = 0; i < engine.codeCount; ++i)
            std::printf("%d %s\n", engine.codes[size_t(i)], engine.codeNames[size_t(i)].c_str());
        return 0;
    }
    std::vector<bool> chosen;
    if (!IndicesOfNames(engine, options.only, chosen))
        return 2;

    TRunConfig config(engine);
    if (!options.base.isEmpty() && !LoadRunConfig(config, options.base.toStdString())) {
        PrintMessages(engine);
        std::fprintf(stderr, "cannot read the configuration %s\n", qPrintable(options.base));
        return 1;
    }
    EnableOnly(config, engine, chosen);
    if (options.source)
        config.opts.imageSource = options.source;
    if (options.perPicture)
        config.opts.actionsPerImage = options.perPicture;
    if (options.plain)
        config.opts.tilingOn = config.opts.mappingOn = config.opts.maskingOn = 0;
    std::string path = options.out.toStdString();
    // A folder that cannot be written sends the file elsewhere: that is no success here.
    if (!SaveRunConfig(config, path) || path != options.out.toStdString()) {
        PrintMessages(engine);
        std::fprintf(stderr, "cannot write %s\n", qPrintable(options.out));
        return 1;
    }
    if (!options.settings.isEmpty() &&
        !WriteSettings(options.settings, QFileInfo(options.out).absoluteFilePath(), options.speed)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(options.settings));
        return 1;
    }
    return 0;
}
