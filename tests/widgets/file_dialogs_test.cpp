#include "widgets/file_dialogs.h"
#include "widgets/sel_dir_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSettings>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "engine/dib.h"
#include "imgutil/img_util.h"
#include "test_support.h"
#include "widgets/ui_scale.h"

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

// Where a dialog opens, and what its name box holds then.
struct TOpened {
    QString folder;
    QString name;
};

TOpened OpenedAt(QDialog& dialog)
{
    return {static_cast<QFileDialog&>(dialog).directory().absolutePath(), NameBox(dialog)->text()};
}

// A folder that cannot be opened (a data folder the install lacks, a remembered folder since
// deleted) starts the dialogs in the nearest folder that exists, with nothing typed as the name:
// inside the home folder the nearest one above it, elsewhere the dialog's own fallback (the
// pictures for pictures), else home.
TEST_F(FileDialogsTest, DialogsStartInTheNearestFolderThatExistsWithNoNameTyped)
{
    const QString home = QDir::homePath();
    QTemporaryDir inHome(home + "/start-XXXXXX");
    QTemporaryDir pictures;  // the fallback, outside home
    ASSERT_TRUE(inHome.isValid());
    ASSERT_TRUE(pictures.isValid());
    ASSERT_TRUE(QDir(inHome.path()).mkdir("sub"));
    QFile picture(inHome.path() + "/sub/pic.png");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    const QString missingFallback = pictures.path() + "/gone";

    const QString kFallback = "<fallback>";
    const struct {
        const char* what;
        QString asked;
        QString fallback;
        QString opened;
    } cases[] = {
        {"an existing folder", inHome.path() + "/sub", pictures.path(), inHome.path() + "/sub"},
        {"a file", inHome.path() + "/sub/pic.png", pictures.path(), inHome.path() + "/sub"},
        {"a missing folder whose parent exists", inHome.path() + "/sub/Images", pictures.path(), inHome.path() + "/sub"},
        {"a missing chain", inHome.path() + "/gone/deeper/deepest", pictures.path(), inHome.path()},
        {"a missing data folder outside home", dir_.path() + "/Images", pictures.path(), kFallback},
        {"a missing disk's folder", "/quoril-no-such-disk/photos", pictures.path(), kFallback},
        {"nothing", "", pictures.path(), kFallback},
        {"nothing, the fallback missing too", "", missingFallback, home},
    };
    TImgUtil util("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string asked = c.asked.toStdString();
        const QString expected = QDir::cleanPath(c.opened == kFallback ? c.fallback : c.opened);
        std::vector<TOpened> opened;
        const BrxImgUt::TModalRunner look = [&](QDialog& dialog) {
            opened.push_back(OpenedAt(dialog));
            return int(QDialog::Rejected);
        };
        std::string file;
        BrxImgUt::TOpImgDlg images(nullptr, &util, look);
        images.fallbackFolder = c.fallback.toStdString();
        images.Run(file, "Select Image File", asked, 'i', true);
        BrxImgUt::TOpFileDlg files(nullptr, &util, look);
        files.fallbackFolder = c.fallback.toStdString();
        files.Run(file, "Select Scripts", asked, "Quoril Script Files [.qrs]", "*.qrs", true);
        BrxImgUt::TSvFileDlg save(nullptr, &util, look);
        save.fallbackFolder = c.fallback.toStdString();
        save.Run(file, "Save Configuration File", asked, "Quoril Configuration File [.quo]", "*.quo", "quo");
        ASSERT_EQ(opened.size(), 3u);
        for (const TOpened& at : opened) {
            EXPECT_EQ(at.folder.toStdString(), expected.toStdString());
            EXPECT_EQ(at.name.toStdString(), "");
        }
        // The folder chooser falls back on home.
        BrxImgUt::TSelDirDlg chooser(nullptr, &util, look);
        std::string folder = asked;
        chooser.Run(folder, "Image Directory", false, nullptr);
        ASSERT_EQ(opened.size(), 4u);
        EXPECT_EQ(opened[3].folder.toStdString(),
                  QDir::cleanPath(c.opened == kFallback ? home : c.opened).toStdString());
        EXPECT_EQ(opened[3].name.toStdString(), "");
        EXPECT_EQ(folder, asked);  // cancelled
    }

    // A preselected file in a folder that is gone keeps its name only.
    std::vector<TOpened> opened;
    BrxImgUt::TOpFileDlg files(nullptr, &util, [&](QDialog& dialog) {
        opened.push_back(OpenedAt(dialog));
        return int(QDialog::Rejected);
    });
    std::string file = (inHome.path() + "/gone/song.mp3").toStdString();
    files.Run(file, "Select Audio File", (inHome.path() + "/gone").toStdString(), "Audio Files", "*.mp3", false);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].folder, QDir::cleanPath(inHome.path()));
    EXPECT_EQ(opened[0].name, "song.mp3");
}

// Text reads on a paper when their brightness differs at least this much (0 to 255).
constexpr int kReadable = 72;

int Brightness(QColor c) { return (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000; }
bool Reads(QColor text, QColor paper) { return std::abs(Brightness(text) - Brightness(paper)) >= kReadable; }

// Sets the application's look as main does, and puts the framework's back afterwards.
class ApplicationLook {
public:
    ApplicationLook() : palette_(QApplication::palette()), font_(QApplication::font()) {}
    ~ApplicationLook()
    {
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }
    void Use(char mode, char size) { ApplyUiLookToApplication(MakeUiLook(mode, size, false)); }

private:
    QPalette palette_;
    QFont font_;
};

// The file dialogs take the look's colours: their Open button reads in every look, greyed
// while no file is chosen (as the dialogs open) and active once one is.
TEST_F(FileDialogsTest, OpenButtonReadsInEveryLook)
{
    ApplicationLook look;
    TImgUtil util("");
    for (char mode : {'W', 'S', 'C'}) {
        SCOPED_TRACE(std::string(1, mode));
        look.Use(mode, 'n');
        bool found = false;
        BrxImgUt::TOpImgDlg dlg(nullptr, &util, [&](QDialog& dialog) {
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            found = open != nullptr;
            if (!found)
                return int(QDialog::Rejected);
            EXPECT_FALSE(open->isEnabled());
            const QPalette& pal = open->palette();
            for (QPalette::ColorGroup group : {QPalette::Disabled, QPalette::Active}) {
                EXPECT_TRUE(Reads(pal.color(group, QPalette::ButtonText), pal.color(group, QPalette::Button)))
                    << group << " " << pal.color(group, QPalette::ButtonText).name().toStdString() << " on "
                    << pal.color(group, QPalette::Button).name().toStdString();
            }
            return int(QDialog::Rejected);
        });
        std::string file;
        dlg.Run(file, "Select Image File", Folder(), 'i', true);
        EXPECT_TRUE(found);
    }
}

// The texts of `column` in the rows the detail view shows.
QStringList ShownTexts(const QTreeView& view, int column)
{
    QStringList texts;
    const QAbstractItemModel* model = view.model();
    const QModelIndex root = view.rootIndex();
    for (int row = 0; model != nullptr && row < model->rowCount(root); ++row)
        if (!view.isRowHidden(row, root))
            texts << model->index(row, column, root).data().toString();
    return texts;
}

// Whether the file model can name the files' types: without the machine's file-type database
// every Type stays blank, and no folder would ever be listed whole.
::testing::AssertionResult FileTypesKnown()
{
    if (QMimeDatabase().mimeTypeForName("image/png").isValid())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tests found no file-type database on this machine (shared-mime-info)";
}

// Lets the dialog's file model list the `rows` entries of its folder, each with its type.
bool ListsItsFolder(QFileDialog& dialog, qsizetype rows)
{
    auto* view = dialog.findChild<QTreeView*>("treeView");
    return view != nullptr && QTest::qWaitFor([&] {
        const QStringList types = ShownTexts(*view, 2);
        return types.size() >= rows && !types.contains(QString());
    });
}

// What a shown file dialog leaves too little room for: a column narrower than the texts it
// shows (sizes and times of every length for Size and Date Modified) or its header, a view
// that cannot show all of its columns, a file-type list narrower than its widest filter.
std::vector<std::string> CutTexts(QFileDialog& dialog)
{
    std::vector<std::string> cut;
    auto* view = dialog.findChild<QTreeView*>("treeView");
    if (view == nullptr)
        return {"no detail view"};
    const QHeaderView& header = *view->header();
    const QFontMetrics metrics(view->font());
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const QLocale locale = QLocale::system();
    QStringList dates;
    for (int month : {5, 9, 12})
        dates << locale.toString(QDateTime(QDate(2028, month, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    const struct {
        int column;
        QStringList texts;
    } columns[] = {
        {1, QStringList{locale.formattedDataSize(536), locale.formattedDataSize(1023 * 1024 + 1013)} + ShownTexts(*view, 1)},
        {2, ShownTexts(*view, 2)},
        {3, dates + ShownTexts(*view, 3)},
    };
    int total = 0;
    for (int column = 0; column < header.count(); ++column)
        total += header.isSectionHidden(column) ? 0 : header.sectionSize(column);
    if (total > view->viewport()->width())
        cut.push_back("columns " + std::to_string(total) + " in " + std::to_string(view->viewport()->width()));
    for (const auto& c : columns) {
        if (header.sectionSize(c.column) < header.sectionSizeHint(c.column))
            cut.push_back("header " + std::to_string(c.column));
        for (const QString& text : c.texts)
            if (header.sectionSize(c.column) < metrics.horizontalAdvance(text) + margins)
                cut.push_back(text.toStdString() + " in " + std::to_string(header.sectionSize(c.column)));
    }
    if (auto* types = dialog.findChild<QComboBox*>("fileTypeCombo"); types && types->isVisible()) {
        QStyleOptionComboBox option;
        option.initFrom(types);
        option.frame = types->hasFrame();
        const QRect field =
            types->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, types);
        for (int i = 0; i < types->count(); ++i)
            if (types->fontMetrics().horizontalAdvance(types->itemText(i)) > field.width())
                cut.push_back(types->itemText(i).toStdString() + " in " + std::to_string(field.width()));
    }
    return cut;
}

// Small pictures of the kinds the names' extensions give, in `folder`.
void SavePictures(TImgUtil& util, const QString& folder, const QStringList& names)
{
    TDib picture;
    ASSERT_TRUE(picture.Create(40, 10, 72, 72));
    for (const QString& name : names)
        ASSERT_TRUE(util.SaveImageFile(&picture, (folder + "/" + name).toStdString(), nullptr, 0, 0, 0, 0, false, 0))
            << name.toStdString();
}

// In every look, at the normal size and at size j, the dialogs show whole the Size, Type and
// Date Modified of the files of their folder (pictures of four kinds, a configuration, a
// script and a folder), their headers, and the whole file-type filter.
TEST_F(FileDialogsTest, ColumnsAndFileTypesHaveRoomForTheirTexts)
{
    ASSERT_TRUE(FileTypesKnown());
    TImgUtil util("");
    ASSERT_NO_FATAL_FAILURE(SavePictures(util, dir_.path(), {"d.jpg", "e.bmp", "f.tif", "g.png"}));
    for (const char* name : {"mine.quo", "mine.qrs"}) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("some bytes of its own");
    }
    const auto rowsOf = [&](const QStringList& patterns) {
        return QDir(dir_.path()).entryList(patterns, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot).size();
    };
    ApplicationLook look;
    const struct {
        char mode, size;
    } looks[] = {{'W', 'n'}, {'S', 'n'}, {'C', 'n'}, {'W', 'j'}, {'S', 'j'}, {'C', 'j'}};
    for (const auto& l : looks) {
        SCOPED_TRACE((std::string{l.mode, l.size}));
        look.Use(l.mode, l.size);
        std::vector<std::pair<std::string, std::vector<std::string>>> cut;
        const auto shown = [&](const char* which, qsizetype rows) -> BrxImgUt::TModalRunner {
            // Each dialog fits its own texts: none takes over the columns the one before kept.
            QSettings(QSettings::UserScope, "QtProject").remove("FileDialog");
            return [&cut, which, rows](QDialog& dialog) {
                auto& files = static_cast<QFileDialog&>(dialog);
                dialog.show();
                if (!ListsItsFolder(files, rows))
                    ADD_FAILURE() << which << ": the folder was not listed";
                QCoreApplication::processEvents();
                cut.emplace_back(which, CutTexts(files));
                dialog.hide();
                return int(QDialog::Rejected);
            };
        };
        std::string file;
        BrxImgUt::TOpFileDlg load(nullptr, &util, shown("Load", rowsOf({"*.quo"})));
        load.Run(file, "Load Configuration File", Folder(), "Quoril Configuration Files [.quo]", "*.quo", false);
        BrxImgUt::TSvFileDlg save(nullptr, &util, shown("Save As", rowsOf({"*.quo"})));
        save.Run(file, "Save Configuration File", Folder(), "Quoril Configuration File [.quo]", "*.quo", "quo");
        BrxImgUt::TOpFileDlg scripts(nullptr, &util, shown("Scripts", rowsOf({"*.qrs"})));
        scripts.Run(file, "Select Scripts", Folder(), "Quoril Script Files [.qrs]", "*.qrs", true);
        BrxImgUt::TSelDirDlg chooser(nullptr, &util, shown("folder", rowsOf({"*.no-file"})));
        std::string folder = Folder();
        chooser.Run(folder, "Image Directory", false, nullptr);
        // The pictures' filter names every extension: at the larger sizes it is wider than the
        // test's screen.
        if (l.size == 'n') {
            BrxImgUt::TOpImgDlg images(nullptr, &util, shown("pictures", rowsOf({"*.jpg", "*.bmp", "*.tif", "*.png"})));
            images.Run(file, "Select Image File", Folder(), 'i', true);
        }
        ASSERT_EQ(cut.size(), l.size == 'n' ? 5u : 4u);
        for (const auto& [which, texts] : cut)
            for (const std::string& text : texts)
                ADD_FAILURE() << which << ": " << text;
    }
}

// The rows of `folder` that the file model of `dialog` has listed with their types, before the
// dialog shows that folder.
QStringList TypesListedIn(QFileDialog& dialog, const QString& folder)
{
    auto* view = dialog.findChild<QTreeView*>("treeView");
    auto* model = view != nullptr ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
    if (model == nullptr)
        return {};
    const QModelIndex parent = model->index(folder);
    QStringList types;
    for (int row = 0; row < model->rowCount(parent); ++row)
        types << model->index(row, 2, parent).data().toString();
    return types;
}

// The Type column widens to the types of every folder the dialog enters, however it gets there:
// its path typed in the name box and Enter, or the folder set as Back and Forward set it. The
// file model has often listed the folder before (it lists a typed path's folder to complete it):
// its types are then known as the dialog enters it, and nothing more comes from the model.
TEST_F(FileDialogsTest, TypeColumnFitsEveryFolderTheDialogEnters)
{
    ASSERT_TRUE(FileTypesKnown());
    TImgUtil util("");
    QTemporaryDir start;  // holds the pictures' folder alone: its one type is short
    ASSERT_TRUE(start.isValid());
    const QString pictures = start.path() + "/pictures";
    ASSERT_TRUE(QDir(start.path()).mkdir("pictures"));
    const QStringList names{"d.jpg", "e.bmp", "f.tif", "g.png"};
    ASSERT_NO_FATAL_FAILURE(SavePictures(util, pictures, names));

    const struct {
        const char* way;
        std::function<void(QFileDialog&)> enter;
    } ways[] = {
        {"the typed path and Enter", [](QFileDialog& files) { QTest::keyClick(NameBox(files), Qt::Key_Return); }},
        {"set as Back and Forward set it",
         [&pictures](QFileDialog& files) {
             NameBox(files)->clear();
             files.setDirectory(pictures);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        QSettings(QSettings::UserScope, "QtProject").remove("FileDialog");
        QString entered;
        std::vector<std::string> cut;
        BrxImgUt::TOpImgDlg images(nullptr, &util, [&](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            dialog.show();
            EXPECT_TRUE(ListsItsFolder(files, 1));
            QTest::keyClicks(NameBox(files), pictures + "/");
            EXPECT_TRUE(QTest::qWaitFor([&] {
                const QStringList types = TypesListedIn(files, pictures);
                return types.size() == names.size() && !types.contains(QString());
            })) << "the typed folder was not listed";
            w.enter(files);
            entered = files.directory().absolutePath();
            EXPECT_TRUE(ListsItsFolder(files, names.size()));
            QCoreApplication::processEvents();
            cut = CutTexts(files);
            dialog.hide();
            return int(QDialog::Rejected);
        });
        std::string file;
        images.Run(file, "Select Image File", start.path().toStdString(), 'i', true);
        EXPECT_EQ(entered.toStdString(), pictures.toStdString());
        for (const std::string& text : cut)
            ADD_FAILURE() << text;
    }
}

// Restores an environment variable as it was.
class KeptVariable {
public:
    explicit KeptVariable(const char* name)
        : name_(name), kept_(qgetenv(name)), was_(qEnvironmentVariableIsSet(name))
    {
    }
    ~KeptVariable()
    {
        if (was_)
            qputenv(name_, kept_);
        else
            qunsetenv(name_);
    }
    KeptVariable(const KeptVariable&) = delete;
    KeptVariable& operator=(const KeptVariable&) = delete;

private:
    const char* name_;
    QByteArray kept_;
    bool was_;
};

// The tests find the machine's file types where the system keeps them also when the data
// folders of their environment leave those out, as for a user whose XDG_DATA_DIRS names the
// prefix the program was installed into alone; with no XDG_DATA_DIRS, the system's own.
TEST(FileDialogTestSupport, FindsTheMachinesFileTypesWhereverTheDataFoldersPoint)
{
    QStringList systemTypes;
    for (const QString folder : {"/usr/local/share/mime", "/usr/share/mime"})
        if (QFileInfo(folder + "/mime.cache").isFile() || QFileInfo(folder + "/packages").isDir())
            systemTypes << QFileInfo(folder).canonicalFilePath();
    ASSERT_FALSE(systemTypes.isEmpty()) << "this machine has no file-type database (shared-mime-info)";
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir(prefix.path()).mkpath("share"));
    const KeptVariable kept("XDG_DATA_DIRS");
    for (const QString& dataFolders : {prefix.path() + "/share", QString()}) {
        SCOPED_TRACE(dataFolders.toStdString());
        if (dataFolders.isEmpty())
            qunsetenv("XDG_DATA_DIRS");
        else
            qputenv("XDG_DATA_DIRS", dataFolders.toUtf8());
        QStringList found;
        for (const QString& folder : quoril_test::MachineFileTypeFolders())
            found << QFileInfo(folder).canonicalFilePath();
        for (const QString& folder : systemTypes)
            EXPECT_TRUE(found.contains(folder))
                << folder.toStdString() << " not in: " << found.join(", ").toStdString();
    }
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
