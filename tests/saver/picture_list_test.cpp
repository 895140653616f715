// Picture order, stepping back and forth, loading and the folder scan.
#include <QDir>
#include <QFile>
#include <filesystem>
#include <vector>

#include "engine/random.h"
#include "saver/picture_loading.h"
#include "saver_fixture.h"
#include "test_support.h"

namespace {

using saver_test::SaverFixture;

// Checks how the next picture is chosen, loaded and recorded, from bare index arithmetic up to a
// changed folder setting. NextPictureIndex is tested alone first; the fixtures then run the same
// steps through LoadNextImage and StepImage on small pictures written to a temporary folder.
// Gallery paths, a scanned folder and a desktop capture are the three sources, with the capture
// replaced by a stub that returns a made-up image. The scan tests call ScanImageDir directly
// before letting the run use a folder as its source.
TEST(PictureOrder, SequentialStepsWrapAround)
{
    std::vector<int> seen;
    int index = TQuoRun::kBeginAtFirst;
    for (int i = 0; i < 5; ++i)
        seen.push_back(index = NextPictureIndex(index, 3));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_EQ(NextPictureIndex(TQuoRun::kChooseStartIndex, 3), 0);
    // A step back is passed as the current index less two, because the function itself moves on by
    // one. From 0 that is -2, which becomes -1 and wraps to 2, the last of three.
    EXPECT_EQ(NextPictureIndex(-2, 3), 2);  // previous from 0
    EXPECT_EQ(NextPictureIndex(-1, 3), 0);  // previous from 1
    EXPECT_EQ(NextPictureIndex(0, 1), 0);
    EXPECT_EQ(NextPictureIndex(-2, 1), 0);
    // An empty list gives 0 whatever the index, so callers must still check that there is a
    // picture to load.
    EXPECT_EQ(NextPictureIndex(5, 0), 0);
}

class PictureListTest : public SaverFixture {
protected:
    // Each picture gets its own width, 8 plus its index, so a test can tell from the loaded size
    // which file was read.
    void UseGallery(int count)
    {
        std::vector<std::string>& gallery = Run().Config().galleryPaths;
        gallery.clear();
        for (int i = 0; i < count; ++i)
            gallery.push_back(MakePicture(quoril_test::NumberedName("p", i, ".bmp"), 8 + i, 6));
    }
};

TEST_F(PictureListTest, NextPicturesFromAHighPositionWrap)
{
    UseGallery(3);
    Run().pictureIndex = TQuoRun::kBeginAtFirst;
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        Run().LoadNextImage();
        seen.push_back(Run().pictureIndex);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));
    // The picture loaded last is the second one, at its own size.
    TCanvas& canvas = *Run().Engine().canvas;
    ASSERT_TRUE(canvas.source);
    EXPECT_EQ(canvas.source->width, 9);
    EXPECT_EQ(canvas.Geom().Picture().name, "p1.bmp");
    EXPECT_EQ(Run().refitPending, 1);
}

TEST_F(PictureListTest, PreviousPictureSteps)
{
    UseGallery(3);
    struct Case {
        int from;
        int expected;
    };
    // StepImage(2) goes back one picture, and the first case wraps from the start of the list to
    // its end.
    for (const Case& c : {Case{0, 2}, Case{1, 0}, Case{2, 1}}) {
        Run().pictureIndex = c.from;
        Run().StepImage(2);
        EXPECT_EQ(Run().pictureIndex, c.expected) << "from " << c.from;
    }
}

TEST_F(PictureListTest, SinglePictureStaysAtZero)
{
    UseGallery(1);
    Run().pictureIndex = 0;
    Run().StepImage(1);
    EXPECT_EQ(Run().pictureIndex, 0);
    Run().StepImage(2);
    EXPECT_EQ(Run().pictureIndex, 0);
}

TEST_F(PictureListTest, ResetOnlyAndRestartFromNewStart)
{
    UseGallery(3);
    Run().pictureIndex = 1;
    // Mode 4 leaves the index at the marker for a start still to be chosen. Mode 3 draws that
    // start and then steps past it, so a draw of 1 ends at 2.
    Run().StepImage(4);
    EXPECT_EQ(Run().pictureIndex, TQuoRun::kChooseStartIndex);
    ScriptRandom({1});
    Run().StepImage(3);  // a start index of 1, then the step after it
    EXPECT_EQ(Run().pictureIndex, 2);
    // Empties the script here because this fixture has no TearDown that would do it.
    ScriptRandom({});
}

TEST_F(PictureListTest, RandomOrderDrawsTheIndex)
{
    UseGallery(3);
    Run().Config().opts.imageOrder = 'R';
    // In random order the drawn value is itself the index, with no step added: 2 gives 2, then 0
    // gives 0.
    ScriptRandom({2, 0});
    Run().LoadNextImage();
    EXPECT_EQ(Run().pictureIndex, 2);
    Run().LoadNextImage();
    EXPECT_EQ(Run().pictureIndex, 0);
    ScriptRandom({});
}

TEST_F(PictureListTest, MissingFileLeavesNoPictureAndClearsHistory)
{
    Run().Config().galleryPaths = {folder.path().toStdString() + "/gone.bmp"};
    TCanvas& canvas = *Run().Engine().canvas;
    const int32_t counter = canvas.Geom().pictureCounter;
    Run().LoadNextImage();
    EXPECT_FALSE(canvas.source);
    // A failed load still counts as a change of picture, and the old picture's history must not
    // survive it.
    EXPECT_EQ(canvas.Geom().pictureCounter, counter + 1);
    EXPECT_EQ(canvas.Geom().HistoryCount(), 0);
}

TEST_F(PictureListTest, EmptyGalleryCapturesTheDesktop)
{
    Run().SetDesktopGrabber([]() {
        QImage screen(40, 30, QImage::Format_RGB32);
        screen.fill(QColor(1, 2, 3));
        return screen;
    });
    Run().Config().galleryPaths.clear();
    Run().LoadNextImage();
    TCanvas& canvas = *Run().Engine().canvas;
    ASSERT_TRUE(canvas.source);
    EXPECT_EQ(canvas.source->width, 40);
    EXPECT_EQ(canvas.source->Row(0)[0], 3);  // blue byte first
    EXPECT_EQ(canvas.Geom().Picture().name, "Desktop Image");
    // Stops the test here if a record is absent, since the next lines dereference both.
    ASSERT_EQ(canvas.Geom().HistoryCount(), 2);
    EXPECT_EQ(canvas.Geom().HistoryAt(0)->kind, 8000);
    EXPECT_EQ(canvas.Geom().HistoryAt(1)->kind, 6000);
}

// Where the screen can be read (X11) a failed capture is only that picture's failure: the next
// picture captures again.
TEST_F(PictureListTest, FailedCaptureIsRetriedWhereThePlatformCanCapture)
{
    int grabs = 0;
    Run().SetDesktopGrabber(
        [&grabs]() {
            ++grabs;
            if (grabs == 1)
                return QImage();
            QImage screen(40, 30, QImage::Format_RGB32);
            screen.fill(QColor(9, 8, 7));
            return screen;
        },
        true);
    Run().Config().galleryPaths.clear();
    Run().LoadNextImage();
    EXPECT_FALSE(Run().Engine().canvas->source);
    Run().LoadNextImage();
    EXPECT_EQ(grabs, 2);
    ASSERT_TRUE(Run().Engine().canvas->source);
    EXPECT_EQ(Run().Engine().canvas->source->Row(0)[0], 7);
}

// Where it never can (Wayland), the window stops hiding for nothing.
TEST_F(PictureListTest, FailedCaptureIsNoPictureAndIsNotRetried)
{
    int grabs = 0;
    // Without the second argument a failure is final: the second load must not call the grabber
    // again, so the count stays at 1.
    Run().SetDesktopGrabber([&grabs]() {
        ++grabs;
        return QImage();
    });
    Run().Config().galleryPaths.clear();
    Run().LoadNextImage();
    Run().LoadNextImage();
    EXPECT_FALSE(Run().Engine().canvas->source);
    EXPECT_EQ(grabs, 1);
}

// ---- the folder scan ---------------------------------------------------------------------------

class FolderScanTest : public SaverFixture {
protected:
    // Creates an empty file, with its parent folders, below the scan root. Empty files are enough
    // for the scan tests because pictures are listed by name, without being decoded.
    void Touch(const std::string& relative)
    {
        const QString path = folder.path() + "/scan/" + QString::fromStdString(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The root is a folder of its own, so pictures a test writes elsewhere in the temporary folder
    // stay out of the scan.
    std::string Root() const { return folder.path().toStdString() + "/scan"; }
};

TEST_F(FolderScanTest, ListsPicturesOfSubFoldersSortedByByteValue)
{
    // Mixes upper and lower case extensions, which must all match, with names that must be
    // dropped: another file type, a text file and one with no extension.
    for (const char* name : {"a.JPG", "b.png", "Z.bmp", "clip.avi", "notes.txt", "noext", "sub/d.jpg",
                             "sub/deeper/e.TIFF", "sub/deeper/f.Psd", "other/g.jpeg"})
        Touch(name);
    std::error_code ec;
    // A linked folder must not be followed. If it were, the pictures under sub would be listed a
    // second time under linked.
    std::filesystem::create_directory_symlink(Root() + "/sub", Root() + "/linked", ec);
    ASSERT_FALSE(ec);

    // The old entry shows that a scan replaces the list instead of adding to it.
    std::vector<std::string> list{"stale"};
    ScanImageDir(Run().Engine(), list, Root(), true);
    // Names are relative to the root, and capitals sort before small letters, so Z.bmp comes ahead
    // of a.JPG.
    EXPECT_EQ(list, (std::vector<std::string>{"Z.bmp", "a.JPG", "b.png", "other/g.jpeg", "sub/d.jpg",
                                              "sub/deeper/e.TIFF", "sub/deeper/f.Psd"}));

    ScanImageDir(Run().Engine(), list, Root(), false);
    EXPECT_EQ(list, (std::vector<std::string>{"Z.bmp", "a.JPG", "b.png"}));
}

TEST_F(FolderScanTest, MissingOrEmptyFolderGivesNothing)
{
    std::vector<std::string> list{"stale"};
    ScanImageDir(Run().Engine(), list, Root() + "/none", true);
    EXPECT_TRUE(list.empty());
    list = {"stale"};
    ScanImageDir(Run().Engine(), list, "", true);
    EXPECT_TRUE(list.empty());
}

TEST_F(FolderScanTest, FolderSourceLoadsByRelativeName)
{
    // Creates scan/sub before the picture is written into it. The text file itself must not appear
    // in the list.
    Touch("sub/placeholder.txt");
    const std::string picture = MakePicture("scan/sub/q.bmp", 12, 10);
    TRunConfig& cfg = Run().Config();
    cfg.opts.imageSource = 'F';
    cfg.opts.imageSubDirs = 1;
    cfg.imageDir = Root();
    Run().pictureIndex = TQuoRun::kBeginAtFirst;
    // The file list has not been filled by the test, so this step has to scan the folder before it
    // can choose an index. The stored name stays relative and is joined to imageDir for loading.
    Run().StepImage(1);
    ASSERT_EQ(cfg.folderFiles, (std::vector<std::string>{"sub/q.bmp"}));
    TCanvas& canvas = *Run().Engine().canvas;
    ASSERT_TRUE(canvas.source);
    EXPECT_EQ(canvas.Geom().Picture().path, picture);
    EXPECT_EQ(canvas.Geom().Picture().name, "q.bmp");
}

// Key C's dialog hands a new folder over without its list (the record drops the list of another
// folder): the next new picture lists the folder first. Only a folder without pictures gives the
// desktop.
TEST_F(FolderScanTest, AFolderAdoptedFromTheDialogGivesItsPictureAtTheNextNewPicture)
{
    // Gives the second case a folder that exists but holds no picture, which is different from a
    // missing one.
    Touch("empty/notes.txt");
    const std::string gallery = MakePicture("gallery.bmp", 8, 6);
    const std::string inFolder = MakePicture("scan/q.bmp", 12, 10);
    const struct {
        const char* what;
        std::string imageDir;
        std::string expected;  // the picture shown next
    } cases[] = {
        {"a folder with a picture", Root(), inFolder},
        {"a folder without pictures", Root() + "/empty", "Desktop Image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRunConfig& cfg = Run().Config();
        // Each round goes back to the gallery, since the previous round left the run on a folder.
        // The load below then proves that the run starts from the gallery picture.
        cfg.opts.imageSource = 'G';
        cfg.galleryPaths = {gallery};
        cfg.imageDir.clear();
        cfg.folderFiles.clear();
        int grabs = 0;
        // Set again in each round because the grabber counts into that round's own variable.
        Run().SetDesktopGrabber([&grabs] {
            ++grabs;
            QImage screen(40, 30, QImage::Format_RGB32);
            screen.fill(QColor(1, 2, 3));
            return screen;
        });
        Run().LoadNextImage();
        ASSERT_EQ(Run().Engine().canvas->Geom().Picture().path, gallery);

        TRunConfig edited = Run().ConfigCopy();
        edited.opts.imageSource = 'F';
        edited.opts.imageSubDirs = 0;
        edited.imageDir = c.imageDir;
        // Clearing the list mimics what the dialog hands over, so the scan has to happen after the
        // settings are adopted.
        edited.folderFiles.clear();
        Run().AdoptConfig(edited, {Run().Engine().cfgPath, Run().Engine().scriptsFolder});
        Run().NewPictureNow();
        EXPECT_EQ(Run().Engine().canvas->Geom().Picture().path, c.expected);
        // The capture count confirms the route taken: none when the folder has a picture, exactly
        // one when the desktop stands in.
        EXPECT_EQ(grabs, c.expected == inFolder ? 0 : 1);
    }
}

}  // namespace
