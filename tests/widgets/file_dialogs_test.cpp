#include "widgets/file_dialogs.h"
#include "widgets/sel_dir_dlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "imgutil/img_util.h"
#include "test_support.h"

namespace {

using BrxImgUt::TImgUtil;

const QColor kRed(255, 0, 0);

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QImage picture(40, 10, QImage::Format_RGB32);
        picture.fill(kRed);
        for (const char* name : {"a.png", "b.png", "c.png"})
            ASSERT_TRUE(picture.save(Path(name)));
        QFile junk(Path("junk.png"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture at all");
        junk.close();
        ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    }

    QString Path(const QString& name) const { return dir_.path() + "/" + name; }
    std::string Folder() const { return dir_.path().toStdString(); }

    quoril_test::ScopedSettings settings_;
    QTemporaryDir dir_;
};

QLineEdit* NameBox(QDialog& dialog) { return dialog.findChild<QLineEdit*>("fileNameEdit"); }

TEST_F(FileDialogsTest, OpenImagesReturnsThreeSelectedFiles)
{
    TImgUtil util("");
    BrxImgUt::TOpImgDlg dlg(nullptr, &util, [](QDialog& dialog) {
        NameBox(dialog)->setText("\"a.png\" \"b.png\" \"c.png\"");
        dialog.accept();
        return dialog.result();
    });
    std::string file;
    ASSERT_TRUE(dlg.Run(file, "Select Image File", Folder(), 'i', true));
    ASSERT_EQ(dlg.fileList.size(), 3u);
    EXPECT_EQ(dlg.fileList[0], Path("a.png").toStdString());
    EXPECT_EQ(dlg.fileList[1], Path("b.png").toStdString());
    EXPECT_EQ(dlg.fileList[2], Path("c.png").toStdString());
    EXPECT_EQ(file, dlg.fileList[2]);
}

TEST_F(FileDialogsTest, OneFileLeavesTheListEmpty)
{
    TImgUtil util("");
    BrxImgUt::TOpImgDlg dlg(nullptr, &util, [](QDialog& dialog) {
        NameBox(dialog)->setText("b.png");
        dialog.accept();
        return dialog.result();
    });
    std::string file = "preselected.png";
    ASSERT_TRUE(dlg.Run(file, "Select Image File", Folder(), 'i', true));
    EXPECT_TRUE(dlg.fileList.empty());
    EXPECT_EQ(file, Path("b.png").toStdString());

    // A cancel leaves the file as it was.
    BrxImgUt::TOpFileDlg cancelled(nullptr, &util, [](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_FALSE(cancelled.Run(file, "Load", Folder(), "Quoril Config", "*.quo", false));
    EXPECT_EQ(file, Path("b.png").toStdString());
}

TEST_F(FileDialogsTest, FilterTextsOfTheDialogs)
{
    TImgUtil util("");
    QStringList filters;
    BrxImgUt::TOpImgDlg dlg(nullptr, &util, [&](QDialog& dialog) {
        filters = static_cast<QFileDialog&>(dialog).nameFilters();
        return int(QDialog::Rejected);
    });
    std::string file;
    EXPECT_FALSE(dlg.Run(file, "t", Folder(), 'v', false));
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].startsWith(QString::fromStdString(util.videoFilter) + " (*."));
    EXPECT_EQ(BrxImgUt::DialogFilter("Scripts", "*.qrs;*.txt"), "Scripts (*.qrs *.txt)");
}

TEST_F(FileDialogsTest, PreviewShowsThePictureItsNameAndSize)
{
    TImgUtil util("");
    BrxImgUt::TOpImgDlg* wrapper = nullptr;
    QImage shown, junkShown;
    QString name, size, junkName, junkSize;
    uint8_t metaOffDuring = 0;
    BrxImgUt::TOpImgDlg dlg(nullptr, &util, [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        emit files.currentChanged(Path("a.png"));
        shown = wrapper->PreviewPicture();
        name = wrapper->NameLine();
        size = wrapper->SizeLine();
        metaOffDuring = util.metaOff;
        emit files.currentChanged(Path("junk.png"));
        junkShown = wrapper->PreviewPicture();
        junkName = wrapper->NameLine();
        junkSize = wrapper->SizeLine();
        return int(QDialog::Rejected);
    });
    wrapper = &dlg;
    std::string file;
    EXPECT_FALSE(dlg.Run(file, "Select Image File", Folder(), 'i', false));

    EXPECT_EQ(name, "a.png");
    EXPECT_EQ(size, "40 x 10");
    EXPECT_EQ(metaOffDuring, 1);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), dlg.previewSize);
    // The wide picture fills the width, with black bands above and below.
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), kRed);
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, 1)), QColor(Qt::black));
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() - 2)), QColor(Qt::black));

    // A file no reader takes: black, both lines empty.
    EXPECT_TRUE(junkName.isEmpty());
    EXPECT_TRUE(junkSize.isEmpty());
    EXPECT_EQ(QColor(junkShown.pixel(junkShown.width() / 2, junkShown.height() / 2)), QColor(Qt::black));
}

TEST_F(FileDialogsTest, TurningThePreviewOffIsStoredAtOnce)
{
    {
        TImgUtil util("");
        ASSERT_EQ(util.ImgOpts.showPreview, 1);
        BrxImgUt::TOpImgDlg* wrapper = nullptr;
        QString nameAfterOff;
        {
            BrxImgUt::TOpImgDlg dlg(nullptr, &util, [&](QDialog& dialog) {
                EXPECT_TRUE(dialog.findChild<QCheckBox*>("showPreview")->isChecked());
                dialog.findChild<QCheckBox*>("showPreview")->setChecked(false);
                emit static_cast<QFileDialog&>(dialog).currentChanged(Path("a.png"));
                nameAfterOff = wrapper->NameLine();
                return int(QDialog::Rejected);
            });
            wrapper = &dlg;
            std::string file;
            dlg.Run(file, "Select Image File", Folder(), 'i', false);
            EXPECT_EQ(util.ImgOpts.showPreview, 1);  // until the dialog object ends
        }
        EXPECT_TRUE(nameAfterOff.isEmpty());
        EXPECT_EQ(util.ImgOpts.showPreview, 0);
        EXPECT_EQ(util.metaOff, 0);
        EXPECT_EQ(util.optsChanged, 0);  // written, not left for later
        // Another object reads it while the first still lives.
        TImgUtil reader("");
        EXPECT_EQ(reader.ImgOpts.showPreview, 0);
    }
}

TEST_F(FileDialogsTest, SaveAddsTheDefaultExtension)
{
    TImgUtil util("");
    BrxImgUt::TSvFileDlg dlg(nullptr, &util, [](QDialog& dialog) {
        NameBox(dialog)->setText("mine");
        dialog.accept();
        return dialog.result();
    });
    std::string file;
    ASSERT_TRUE(dlg.Run(file, "Save As", Folder(), "Quoril Config", "*.quo", "quo"));
    EXPECT_EQ(file, Path("mine.quo").toStdString());
}

TEST_F(FileDialogsTest, SaveWithALongPathTriesAgainWithTheBareName)
{
    TImgUtil util("");
    const std::string longFolder = "/" + std::string(300, 'd');
    for (const bool longPath : {false, true}) {
        std::vector<std::pair<QString, QString>> shown;  // name box, folder
        BrxImgUt::TSvFileDlg dlg(nullptr, &util, [&](QDialog& dialog) {
            shown.emplace_back(NameBox(dialog)->text(),
                               static_cast<QFileDialog&>(dialog).directory().absolutePath());
            return int(QDialog::Rejected);
        });
        std::string file = (longPath ? longFolder : Folder()) + "/conf.quo";
        EXPECT_FALSE(dlg.Run(file, "Save As", longPath ? longFolder : Folder(), "Quoril Config",
                             "*.quo", "quo"));
        ASSERT_EQ(shown.size(), longPath ? 2u : 1u);
        if (longPath) {
            EXPECT_EQ(shown[1].first, "conf.quo");
            EXPECT_EQ(file, "conf.quo");
        }
    }
}

TEST_F(FileDialogsTest, FolderChooserClearReturnsAnEmptyFolder)
{
    TImgUtil util("");
    BrxImgUt::TSelDirDlg dlg(nullptr, &util, [](QDialog& dialog) {
        dialog.findChild<QPushButton*>("clearSelectedDirectory")->click();
        return dialog.result();
    });
    std::string folder = Folder();
    bool subDirs = true;
    EXPECT_TRUE(dlg.Run(folder, "Image Directory", false, &subDirs));
    EXPECT_EQ(folder, "");
    EXPECT_TRUE(dlg.Cleared());
    EXPECT_TRUE(subDirs);
}

TEST_F(FileDialogsTest, FolderChooserReturnsTheSubFolderAndTheCheckBox)
{
    TImgUtil util("");
    BrxImgUt::TSelDirDlg* wrapper = nullptr;
    std::string afterFile;
    QString shownText;
    BrxImgUt::TSelDirDlg dlg(nullptr, &util, [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        // A file-like item that is no folder leaves the selection.
        emit files.currentChanged(Path("a.png"));
        afterFile = wrapper->Selection();
        // Clicking the sub-folder once highlights it and puts its name in the name box.
        emit files.currentChanged(Path("sub"));
        NameBox(dialog)->setText("sub");
        shownText = dialog.findChild<QLabel*>("selectedDirectory")->text();
        EXPECT_FALSE(dialog.findChild<QCheckBox*>()->isHidden());
        dialog.findChild<QCheckBox*>()->setChecked(true);
        dialog.accept();
        return dialog.result();
    });
    wrapper = &dlg;
    std::string folder = Folder();
    bool subDirs = false;
    ASSERT_TRUE(dlg.Run(folder, "Audio Play Directory", true, &subDirs));
    EXPECT_EQ(afterFile, Folder());
    EXPECT_FALSE(shownText.isEmpty());
    EXPECT_EQ(folder, Path("sub").toStdString());
    EXPECT_TRUE(subDirs);
}

TEST_F(FileDialogsTest, FolderChooserCancelKeepsTheFolder)
{
    TImgUtil util("");
    BrxImgUt::TSelDirDlg dlg(nullptr, &util, [](QDialog& dialog) {
        EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isHidden());
        return int(QDialog::Rejected);
    });
    std::string folder = Folder();
    EXPECT_FALSE(dlg.Run(folder, "Image Directory", false, nullptr));
    EXPECT_EQ(folder, Folder());
}

TEST(ChooseFontDlg, ReturnsTheChosenFont)
{
    std::string face = "Sans Serif";
    int16_t points = 9, weight = 400;
    uint8_t italic = 0, charset = 77;
    QFont chosen;
    const bool ok = BrxImgUt::ChooseFontDlg(nullptr, face, points, weight, italic, charset, 0, [&chosen](QDialog& dialog) {
        auto& fonts = static_cast<QFontDialog&>(dialog);
        EXPECT_EQ(fonts.currentFont().pointSize(), 9);
        QFont font = fonts.currentFont();
        font.setPointSize(14);
        font.setItalic(true);
        font.setWeight(QFont::Bold);
        fonts.setCurrentFont(font);
        dialog.accept();
        chosen = fonts.selectedFont();  // the styles offered depend on the fonts installed
        return dialog.result();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(points, 14);
    EXPECT_EQ(italic, chosen.italic() ? 1 : 0);
    EXPECT_EQ(weight, chosen.weight());
    EXPECT_EQ(face, chosen.family().toStdString());
    EXPECT_EQ(charset, 77);
    EXPECT_FALSE(face.empty());

    const bool cancelled = BrxImgUt::ChooseFontDlg(nullptr, face, points, weight, italic, charset, 0,
                                                   [](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(points, 14);
}

}  // namespace
