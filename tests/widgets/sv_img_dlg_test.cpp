/*
 * Exercises the save-image dialog without a user at the screen. Each test gives TSvImgDlg a
 * callback; Run passes it the dialog, and the callback finds widgets by object name, reads or
 * operates them, and returns the dialog result. What it sees is copied into locals captured by
 * reference, and most checks follow once Run has returned. Options travel through a TImgUtil, so
 * the persistence tests let the first one go out of scope before building a second and comparing
 * its values.
 */
#include "widgets/sv_img_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

#include "imgutil/img_util.h"
#include "test_support.h"

namespace {

using BrxImgUt::TImgUtil;
using BrxImgUt::TSvImgDlg;

class SvImgDlgTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_.path().toStdString(); }

    quoril_test::ScopedSettings settings_;
    // Deleted with its contents when the fixture is destroyed, so a path from Folder() is good
    // only within one test.
    QTemporaryDir dir_;
};

// Searches the whole widget tree and gives null when no child has both this name and type T. Most
// callers dereference the result at once, so renaming a widget in the dialog crashes these tests
// instead of failing them neatly.
template <typename T>
T* Find(QDialog& dialog, const char* name)
{
    return dialog.findChild<T*>(QLatin1String(name));
}

// Picks an entry as a user would. The text must match exactly, so "tif" does not select "tiff". A
// failed assertion leaves only this helper; the calling callback carries on.
void Choose(QComboBox* list, const QString& text)
{
    const int row = list->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    list->setCurrentIndex(row);
    // setCurrentIndex does not emit activated, which Qt reserves for user actions, so handlers on
    // that signal need it sent by hand.
    emit list->activated(row);
}

TEST_F(SvImgDlgTest, ControlsShowTheSavedOptions)
{
    for (const bool withScript : {true, false}) {
        SCOPED_TRACE(withScript ? "with script group" : "without");
        TImgUtil util("");
        util.ImgOpts.scriptLocation = 2;
        QStringList formats;
        QString format, quality, compression, location;
        // The starting values of orig, fixed and script are the opposite of those expected, so a
        // callback that never ran cannot pass.
        bool orig = false, fixed = true, script = false, hasScript = true;
        TSvImgDlg dlg(nullptr, &util, withScript, [&](QDialog& dialog) {
            auto* list = Find<QComboBox>(dialog, "formatList");
            for (int i = 0; i < list->count(); ++i)
                formats << list->itemText(i);
            format = list->currentText();
            orig = Find<QRadioButton>(dialog, "origFormat")->isChecked();
            fixed = Find<QRadioButton>(dialog, "fixedFormat")->isChecked();
            quality = Find<QLineEdit>(dialog, "quality")->text();
            compression = Find<QComboBox>(dialog, "compression")->currentText();
            // Without the script group the lookup gives null, hence the guard before its widgets
            // are read.
            hasScript = Find<QCheckBox>(dialog, "saveScript") != nullptr;
            if (hasScript) {
                script = Find<QCheckBox>(dialog, "saveScript")->isChecked();
                location = Find<QComboBox>(dialog, "scriptLocation")->currentText();
            }
            return int(QDialog::Rejected);
        });
        std::string file = "picture.jpg";
        EXPECT_FALSE(dlg.Run(file, "Save Image", Folder(), 'i', "jpg", ""));
        EXPECT_EQ(formats.join(","), "jpg,jpeg,tif,tiff,bmp,png,ppm,tga,j2k,jp2,jpc,ras,psd,dng");
        EXPECT_EQ(format, "jpg");
        EXPECT_TRUE(orig);
        EXPECT_FALSE(fixed);
        EXPECT_EQ(quality, "92");
        EXPECT_EQ(compression, "Deflate");
        EXPECT_EQ(hasScript, withScript);
        if (withScript) {
            EXPECT_TRUE(script);
            EXPECT_EQ(location, "In Remake Directory");
        }
        EXPECT_EQ(file, "picture.jpg");
    }
}

TEST_F(SvImgDlgTest, CompressionListMapsCodes)
{
    // The last row is a code with no entry of its own: 12345 is shown as "None".
    const std::pair<int32_t, const char*> rows[] = {
        {1, "None"},     {32946, "Deflate"}, {7, "JPEG"}, {32773, "Packbits"},
        {32909, "PixarLog"}, {5, "LZW"},     {12345, "None"},
    };
    for (const auto& [code, name] : rows) {
        SCOPED_TRACE(code);
        TImgUtil util("");
        util.ImgOpts.tiffCompression = code;
        QString shown;
        int32_t chosenBack = 0;
        {
            TSvImgDlg dlg(nullptr, &util, false, [&](QDialog& dialog) {
                auto* list = Find<QComboBox>(dialog, "compression");
                shown = list->currentText();
                // The entry is normally already current, so setCurrentIndex changes nothing and
                // the activated signal alone makes the dialog map the name back to a code.
                Choose(list, QString::fromLatin1(name));
                return int(QDialog::Rejected);
            });
            std::string file;
            dlg.Run(file, "Save Image", Folder(), 'i', "jpg", "");
            chosenBack = dlg.compression;
        }
        EXPECT_EQ(shown, name);
        // Known codes survive the round trip, as 32946 to "Deflate" to 32946, while 12345 comes
        // back as 1, the code for "None".
        EXPECT_EQ(chosenBack, std::strcmp(name, "None") == 0 ? 1 : code);
    }
}

// Choosing a fixed format changes the typed name's extension; on save every choice is kept in
// ImgOpts and written at once.
TEST_F(SvImgDlgTest, SavedChoicesGoToTheOptions)
{
    std::string file;
    {
        TImgUtil util("");
        util.optsChanged = 0;
        TSvImgDlg dlg(nullptr, &util, true, [&](QDialog& dialog) {
            auto* name = Find<QLineEdit>(dialog, "fileNameEdit");
            name->setText("shot.jpg");
            QTest::mouseClick(Find<QRadioButton>(dialog, "fixedFormat"), Qt::LeftButton);
            Choose(Find<QComboBox>(dialog, "formatList"), "png");
            EXPECT_EQ(name->text(), "shot.png");
            EXPECT_FALSE(Find<QRadioButton>(dialog, "origFormat")->isChecked());
            auto* quality = Find<QLineEdit>(dialog, "quality");
            // Sent key by key so that the field's input handling sees each character, which
            // setText would not imitate: "101" passes through "1" and "10".
            for (const char* bad : {"0", "abc", "101"}) {
                quality->clear();
                QTest::keyClicks(quality, bad);
            }
            // Clears whatever the rejected entries left, or 75 would be appended to it.
            quality->clear();
            QTest::keyClicks(quality, "75");
            Choose(Find<QComboBox>(dialog, "compression"), "LZW");
            // The box starts checked, so one click turns it off and 0 is expected below.
            QTest::mouseClick(Find<QCheckBox>(dialog, "saveScript"), Qt::LeftButton);
            Choose(Find<QComboBox>(dialog, "scriptLocation"), "Save With Image");
            dialog.accept();
            // Returns what accept() really set, since a file dialog can refuse to close.
            return dialog.result();
        });
        ASSERT_TRUE(dlg.Run(file, "Save Image", Folder(), 'i', "jpg", "jpg"));
        EXPECT_EQ(dlg.defaultExt, "png");
    }
    EXPECT_EQ(file, Folder() + "/shot.png");
    TImgUtil reloaded("");
    EXPECT_EQ(reloaded.optsChanged, 0);
    EXPECT_EQ(reloaded.ImgOpts.useFixedFormat, 1);
    EXPECT_STREQ(reloaded.ImgOpts.defaultExt, "png");
    EXPECT_EQ(reloaded.saveExt, "png");
    EXPECT_EQ(reloaded.ImgOpts.jpegQuality, 75);
    EXPECT_EQ(reloaded.ImgOpts.tiffCompression, 5);
    EXPECT_EQ(reloaded.ImgOpts.saveRemakeScript, 0);
    EXPECT_EQ(reloaded.ImgOpts.scriptLocation, 0);
}

// After a cancel the choices are kept, but not the format.
TEST_F(SvImgDlgTest, CancelKeepsChoicesButNotTheFormat)
{
    {
        TImgUtil util("");
        TSvImgDlg dlg(nullptr, &util, false, [&](QDialog& dialog) {
            QTest::mouseClick(Find<QRadioButton>(dialog, "fixedFormat"), Qt::LeftButton);
            Choose(Find<QComboBox>(dialog, "formatList"), "tif");
            auto* quality = Find<QLineEdit>(dialog, "quality");
            quality->clear();
            QTest::keyClicks(quality, "50");
            return int(QDialog::Rejected);
        });
        std::string file = "x.jpg";
        EXPECT_FALSE(dlg.Run(file, "Save Image", Folder(), 'i', "jpg", "bmp"));
    }
    TImgUtil reloaded("");
    EXPECT_EQ(reloaded.ImgOpts.useFixedFormat, 1);
    EXPECT_EQ(reloaded.ImgOpts.jpegQuality, 50);
    // Neither the "tif" picked in the list nor the "bmp" handed to Run ends up here.
    EXPECT_EQ(reloaded.saveExt, "jpg");
}

// Going back to the picture's own format puts its extension in force.
TEST_F(SvImgDlgTest, OriginalFormatUsesThePicturesExtension)
{
    TImgUtil util("");
    // Starts on the fixed format so that clicking origFormat is a real change of state.
    util.ImgOpts.useFixedFormat = 1;
    std::string typed;
    TSvImgDlg dlg(nullptr, &util, false, [&](QDialog& dialog) {
        auto* name = Find<QLineEdit>(dialog, "fileNameEdit");
        name->setText("holiday.jpg");
        QTest::mouseClick(Find<QRadioButton>(dialog, "origFormat"), Qt::LeftButton);
        typed = name->text().toStdString();
        return int(QDialog::Rejected);
    });
    std::string file;
    // The extension comes with a dot and in capitals: "holiday.jpg" must become "holiday.PSD",
    // with a single dot and the case kept.
    dlg.Run(file, "Save Image", Folder(), 'i', "jpg", ".PSD");
    EXPECT_EQ(typed, "holiday.PSD");
    EXPECT_EQ(dlg.fixedFormat, 0);
}

TEST_F(SvImgDlgTest, LongPathGetsASecondDialogWithTheBareName)
{
    TImgUtil util("");
    std::vector<std::pair<QString, QString>> shown;
    TSvImgDlg dlg(nullptr, &util, false, [&](QDialog& dialog) {
        // The cast is unchecked and relies on the dialog being a QFileDialog.
        auto& files = static_cast<QFileDialog&>(dialog);
        shown.emplace_back(files.directory().path(), Find<QLineEdit>(dialog, "fileNameEdit")->text());
        return int(QDialog::Rejected);
    });
    // The name alone is 304 characters, beyond the 255 that common file systems allow.
    std::string file = Folder() + "/" + std::string(300, 'n') + ".jpg";
    EXPECT_FALSE(dlg.Run(file, "Save Image", Folder(), 'i', "jpg", ""));
    // The callback adds one entry per dialog, so two entries mean that a second dialog followed
    // the first.
    ASSERT_EQ(shown.size(), 2u);
    // The name is rewritten even though Run returned false: the folder is gone and the long name
    // is kept whole.
    EXPECT_EQ(file, std::string(300, 'n') + ".jpg");
}

}  // namespace
