// The help the dialogs and the audio panel open: every topic has its section in the document
// shipped with the program, and a help that cannot be shown is said so.
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/help.h"
#include "test_support.h"

namespace {

// The document is read from the folder the build names in QUORIL_SHIPPED_DATA_DIR, not from an
// installed copy.
const std::string kShippedHelp = std::string(QUORIL_SHIPPED_DATA_DIR) + "/" + kHelpFileName;

// Follows each topic from its name to an anchor, from there to a URL, and on to the matching id in
// the document.
TEST(HelpTopics, EveryTopicHasItsSectionInTheShippedDocument)
{
    QFile file(QString::fromStdString(kShippedHelp));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kShippedHelp;
    const QString document = QString::fromUtf8(file.readAll());
    const std::vector<std::string> asked{"Aef600.htm", "Aef610.htm", "Aud000.htm"};
    for (const std::string& topic : asked) {
        SCOPED_TRACE(topic);
        const std::string anchor = HelpAnchor(topic);
        ASSERT_FALSE(anchor.empty());
        const QUrl url = platform::HelpTopicUrl(kShippedHelp, topic, anchor);
        EXPECT_EQ(url.toLocalFile().toStdString(), kShippedHelp);
        EXPECT_EQ(url.fragment().toStdString(), anchor);
        // Exactly one: none would leave the link without a target, and two would make it
        // ambiguous.
        EXPECT_EQ(document.count(QStringLiteral("id=\"%1\"").arg(QString::fromStdString(anchor))), 1);
    }
    // Ties the list above to HelpTopics(), so a topic added there fails here until it is listed
    // too.
    EXPECT_EQ(HelpTopics().size(), asked.size());
    // Every link inside the document leads to a section of it.
    for (qsizetype at = document.indexOf(QStringLiteral("href=\"#")); at >= 0;
         at = document.indexOf(QStringLiteral("href=\"#"), at + 1)) {
        // 7 is the length of the text searched for, so the target runs from after the # to the
        // closing quote: href="#audio-panel" gives audio-panel.
        const qsizetype start = at + 7;
        const QString target = document.mid(start, document.indexOf(QLatin1Char('"'), start) - start);
        EXPECT_EQ(document.count(QStringLiteral("id=\"%1\"").arg(target)), 1) << target.toStdString();
    }
}

TEST(HelpTopics, TheEngineOpensTheSectionOrSaysWhyNot)
{
    quoril_test::ScopedSettings settings;
    TQuoEngine engine(nullptr, 1);
    // Drops what the start of the engine may have reported, so that the counts below cover the
    // help calls alone.
    engine.ctx->messages.Take();
    // Found in the machine-wide data folder unless the settings name another file.
    EXPECT_EQ(engine.helpPath, engine.commonFolder + kHelpFileName);

    engine.helpPath = kShippedHelp;
    std::vector<QUrl> opened;
    bool viewer = true;
    // Captures viewer by reference: setting it to false later makes this same opener report
    // failure.
    engine.urlOpener = [&](const QUrl& url) {
        opened.push_back(url);
        return viewer;
    };
    EXPECT_EQ(engine.ShowHelpTopic("Aud000.htm"), platform::THelpResult::Opened);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].fragment(), "audio-panel");
    EXPECT_EQ(engine.openHelpTopic, "Aud000.htm");
    EXPECT_TRUE(engine.ctx->messages.Take().empty());

    viewer = false;
    EXPECT_EQ(engine.ShowHelpTopic("Aef600.htm"), platform::THelpResult::NoViewer);
    std::vector<std::string> said = engine.ctx->messages.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(kShippedHelp), std::string::npos) << said[0];
    // The failed call also clears the topic that the earlier success had left here.
    EXPECT_EQ(engine.openHelpTopic, "");

    engine.helpPath = kShippedHelp + ".missing";
    EXPECT_EQ(engine.ShowHelpTopic("Aef610.htm"), platform::THelpResult::NoFile);
    said = engine.ctx->messages.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("not found!"), std::string::npos) << said[0];
    // Still the two earlier attempts: a missing file is noticed before the opener is called.
    EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
