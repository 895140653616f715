// quoril-quo: writes a run configuration (.quo) in which only the named tools and effects take
// part, for measurements of a saver that runs nothing but them (see bench/README.md).
//
// The file is read and written by the program's own configuration code, so that it is what the
// configuration dialog would have written after unticking every other class: the options, wander
// patterns, map functions, pictures and scripts are the base file's (the defaults without one).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "private_home.h"
#include "engine/run_config.h"

namespace {

struct TOptions {
    QString base;
    QString out;
    QStringList only;
    bool list = false;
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
    parser.process(app);
    options.base = parser.value("base");
    options.out = parser.value("out");
    options.only = parser.value("only").split(',', Qt::SkipEmptyParts);
    for (QString& name : options.only)
        name = name.trimmed();
    options.list = parser.isSet("list");
    if (options.list)
        return true;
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
    std::string path = options.out.toStdString();
    // A folder that cannot be written sends the file elsewhere: that is no success here.
    if (!SaveRunConfig(config, path) || path != options.out.toStdString()) {
        PrintMessages(engine);
        std::fprintf(stderr, "cannot write %s\n", qPrintable(options.out));
        return 1;
    }
    return 0;
}
