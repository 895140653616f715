/*
 * Runs the dialog that collects pictures from a folder into a gallery, against real files in a
 * temporary folder. Names travel from the found list to the selected list, where they become full
 * paths, and reach the caller's gallery when the add button is clicked. The fixture lends the
 * gallery and the scripted folder chooser by pointer, so tests set them up first and read the
 * results back from them. Messages() shows what the user would have been told.
 */
#include "config/add_from_dir.h"

#include <QDir>

#include "config_fixture.h"
#include "engine/dib.h"
#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_text.h"

namespace {

using config_test::ConfigFixture;

class AddFromDirTest : public ConfigFixture {
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        // Two names differ only in case, so the expected three rows need a file system that tells
        // them apart.
        for (const char* name : {"b.bmp", "B.bmp", "a.bmp"})
            MakePicture(name);
        // The text file and the subfolder's picture are there to be left out of the list.
        QFile note(QString::fromStdString(Path("note.txt")));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
        MakePicture("sub/deep.bmp");
        engine->imageFolder = folder.path().toStdString();
    }

    // Call this after filling the gallery, because the dialog picks its starting folder while it
    // is built.
    std::unique_ptr<TAddFromDir> MakeDialog()
    {
        return std::make_unique<TAddFromDir>(engine.get(), &gallery, &dialogs, TUiLook());
    }

    std::vector<std::string> gallery;
};

TEST_F(AddFromDirTest, ListsThePicturesOfTheFolderSortedByByte)
{
    const auto dialog = MakeDialog();
    // Byte order puts capitals first: B is 66, a is 97.
    EXPECT_EQ(dialog->foundFiles, (std::vector<std::string>{"B.bmp", "a.bmp", "b.bmp"}));
    ASSERT_EQ(dialog->foundList->rowCount(), 3);
    EXPECT_EQ(dialog->foundList->item(0, 0)->text(), "B.bmp");
    EXPECT_EQ(dialog->folder, folder.path().toStdString() + "/");
    EXPECT_EQ(dialog->size(), QSize(652, 348));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(AddFromDirTest, SelectionTakesEachFileOnceAndAddKeepsTheGalleryFree_OfDuplicates)
{
    gallery = {Path("a.bmp"), "/else/z.jpg"};
    const auto dialog = MakeDialog();
    // An empty selection keeps the dialog open.
    dialog->addButton->click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"No Images were selected to add!"}));
    EXPECT_EQ(dialog->result(), 0);

    // Row 1 is a.bmp. Adding all afterwards skips it and appends the other two in list order,
    // which gives a, B, b.
    SelectRows(*dialog->foundList, {1});
    dialog->addSelectedButton->click();
    dialog->addAllButton->click();
    EXPECT_EQ(dialog->selectedFiles, (std::vector<std::string>{Path("a.bmp"), Path("B.bmp"), Path("b.bmp")}));
    EXPECT_EQ(dialog->selectedList->rowCount(), 3);

    dialog->selectedList->clearSelection();
    dialog->removeSelectedButton->click();  // nothing selected
    EXPECT_EQ(dialog->selectedFiles.size(), 3u);
    // Two rows that are not neighbours: taking out row 0 must not shift which file row 2 stands
    // for.
    SelectRows(*dialog->selectedList, {0, 2});
    dialog->removeSelectedButton->click();
    EXPECT_EQ(dialog->selectedFiles, (std::vector<std::string>{Path("B.bmp")}));
    dialog->addAllButton->click();

    dialog->addButton->click();
    EXPECT_EQ(dialog->result(), TAddFromDir::kAdded);
    // a.bmp was in the gallery already, so it is not added again; the new paths follow the old
    // entries.
    EXPECT_EQ(gallery, (std::vector<std::string>{Path("a.bmp"), "/else/z.jpg", Path("B.bmp"), Path("b.bmp")}));
}

TEST_F(AddFromDirTest, CancelLeavesTheGalleryAlone)
{
    const auto dialog = MakeDialog();
    dialog->AddToSelection(true);
    dialog->RemoveFromSelection(true);
    EXPECT_TRUE(dialog->selectedFiles.empty());
    // Filled again so that cancelling has a selection to discard.
    dialog->AddToSelection(true);
    dialog->cancelButton->click();
    EXPECT_EQ(dialog->result(), TAddFromDir::kCancelled);
    EXPECT_TRUE(gallery.empty());
}

TEST_F(AddFromDirTest, StartsInTheFolderOfTheFirstGalleryPicture)
{
    EXPECT_EQ(FolderPartOf("C:\\Pictures\\a.jpg"), "C:\\Pictures");
    // A root keeps its separator, since "C:" alone would mean the drive's current folder.
    EXPECT_EQ(FolderPartOf("C:\\a.jpg"), "C:\\");
    EXPECT_EQ(FolderPartOf("/a.jpg"), "/");
    EXPECT_EQ(FolderPartOf("a.jpg"), "");
    EXPECT_EQ(FileNameOf("C:\\Pictures\\a.jpg"), "a.jpg");
    EXPECT_EQ(FileNameOf("d:x.png"), "x.png");

    // The engine's image folder is still the parent, so finding deep.bmp shows that the gallery's
    // first entry takes precedence.
    gallery = {Path("sub/deep.bmp")};
    const auto dialog = MakeDialog();
    EXPECT_EQ(dialog->foundFiles, (std::vector<std::string>{"deep.bmp"}));
}

TEST_F(AddFromDirTest, ChoosingAFolderWithoutPicturesSaysSo)
{
    const auto dialog = MakeDialog();
    QDir(folder.path()).mkdir("empty");
    dialogs.folder = Path("empty");
    dialog->chooseButton->click();
    EXPECT_EQ(dialogs.lastTitle, "Image Directory");
    EXPECT_EQ(dialog->foundList->rowCount(), 0);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"No Image Files where found in that Directory!"}));
    // The chooser now reports a cancel, so the new folder it holds must be ignored.
    dialogs.confirm = false;
    dialogs.folder = folder.path().toStdString();
    dialog->ChooseDir();
    EXPECT_EQ(dialog->folder, Path("empty"));
}

TEST_F(AddFromDirTest, ClickedRowsArePreviewedOnceAndTheBoxesCanBeTurnedOff)
{
    const auto dialog = MakeDialog();
    dialog->foundList->setCurrentCell(1, 0);
    dialog->PreviewFound();
    ASSERT_NE(dialog->foundPreview->picture, nullptr);
    const TDib* first = dialog->foundPreview->picture;
    EXPECT_LE(first->width, dialog->previewSize.width());
    dialog->PreviewFound();
    // The same pointer after a second call shows that the unchanged row was not loaded again.
    EXPECT_EQ(dialog->foundPreview->picture, first);

    dialog->AddToSelection(true);
    dialog->selectedList->setCurrentCell(0, 0);
    dialog->PreviewSelected();
    EXPECT_NE(dialog->selPreview->picture, nullptr);
    EXPECT_EQ(dialog->lastSelectedPath, Path("B.bmp"));

    dialog->foundPreviewOpt->setChecked(false);
    EXPECT_FALSE(dialog->foundPreview->showPicture);
    dialog->selPreviewOpt->setChecked(false);
    EXPECT_FALSE(dialog->selPreview->showPicture);
}

}  // namespace
