#include "imgutil/image_loading.h"
#include "reader_test_support.h"
#include "video_maker.h"

#include <sys/stat.h>

namespace {

using namespace reader_test;
using video_test::FrameOfColour;
using video_test::MakeVideo;
using video_test::TVideoLayout;

class VideoFrameTest : public ReaderTest {
protected:
    // The number of the frame the loaded picture shows, judged by its centre pixel.
    int ShownFrame(int frames) const
    {
        const Rgb c = PixelAt(Image(), Image().width / 2, Image().height / 2);
        return FrameOfColour(c.r, c.g, frames);
    }
};

struct TGrabCase {
    const char* name;
    TVideoLayout layout;
    int expectedFrame;
};

// At 25 frames a second, frame 37 (1.48 s) is on screen at 1.5 s; a shorter clip shows its last.
// Key frames come every 12 frames, so a frame decoded from anywhere but the key frame before it
// shows as another frame, or not at all. Program streams and Flash video name their streams only
// once they are read; transport streams have no index of their key frames.
TEST_F(VideoFrameTest, TakesTheFrameOnScreenAtOneAndAHalfSeconds)
{
    const TGrabCase cases[] = {
        {"mpeg4.avi", {64, 48, 50, 25, AV_CODEC_ID_MPEG4, false}, 37},
        {"mpeg4.mp4", {64, 48, 50, 25, AV_CODEC_ID_MPEG4, false}, 37},
        {"mpeg4.mov", {64, 48, 50, 25, AV_CODEC_ID_MPEG4, false}, 37},
        {"mpeg4.3gp", {64, 48, 50, 25, AV_CODEC_ID_MPEG4, false}, 37},
        {"h264.mp4", {64, 48, 50, 25, AV_CODEC_ID_H264, false}, 37},
        {"audio_first.mkv", {64, 48, 50, 25, AV_CODEC_ID_FFV1, true}, 37},
        {"h264.mkv", {64, 48, 50, 25, AV_CODEC_ID_H264, false}, 37},
        {"audio_first.avi", {80, 60, 50, 25, AV_CODEC_ID_MPEG4, true}, 37},
        {"wmv2.wmv", {64, 48, 50, 25, AV_CODEC_ID_WMV2, false}, 37},
        {"mpeg1.m1v", {64, 48, 50, 25, AV_CODEC_ID_MPEG1VIDEO, false}, 37},
        {"mpeg1.mpg", {64, 48, 50, 25, AV_CODEC_ID_MPEG1VIDEO, false}, 37},
        {"mpeg2.mpeg", {64, 48, 50, 25, AV_CODEC_ID_MPEG2VIDEO, false}, 37},
        {"mpeg2.vob", {64, 48, 50, 25, AV_CODEC_ID_MPEG2VIDEO, false}, 37},
        {"mpeg2.mp2", {64, 48, 50, 25, AV_CODEC_ID_MPEG2VIDEO, false, "mpeg"}, 37},
        {"flv1.flv", {64, 48, 50, 25, AV_CODEC_ID_FLV1, false}, 37},
        {"h264.ts", {64, 48, 50, 25, AV_CODEC_ID_H264, false}, 37},
        {"h264.mts", {64, 48, 50, 25, AV_CODEC_ID_H264, false}, 37},
        {"h264.m2ts", {64, 48, 50, 25, AV_CODEC_ID_H264, false}, 37},
        {"mpeg2.ts", {64, 48, 50, 25, AV_CODEC_ID_MPEG2VIDEO, false}, 37},
        {"short.avi", {64, 48, 10, 25, AV_CODEC_ID_MPEG4, false}, 9},
        {"short_ffv1.mkv", {32, 32, 12, 25, AV_CODEC_ID_FFV1, true}, 11},
        {"short_h264.ts", {64, 48, 30, 25, AV_CODEC_ID_H264, false}, 29},
        {"short_mpeg1.mpg", {64, 48, 20, 25, AV_CODEC_ID_MPEG1VIDEO, false}, 19},
    };
    for (const TGrabCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        ASSERT_TRUE(MakeVideo(path, c.layout));
        if (!Load(path)) {
            ADD_FAILURE() << "no frame";
            continue;
        }
        EXPECT_EQ(Image().width, c.layout.width);
        EXPECT_EQ(Image().height, c.layout.height);
        EXPECT_EQ(Image().srcWidth, c.layout.width);
        EXPECT_EQ(Image().xRes, 72);
        EXPECT_EQ(ShownFrame(c.layout.frames), c.expectedFrame);
        // The frame is flat: its corners show the same frame.
        const Rgb centre = PixelAt(Image(), c.layout.width / 2, c.layout.height / 2);
        const Rgb corner = PixelAt(Image(), 0, c.layout.height - 1);
        EXPECT_NEAR(centre.r, corner.r, 3);
        EXPECT_NEAR(centre.g, corner.g, 3);
    }
}

// With B-frames a frame is stored before the frames shown ahead of it. An AVI times its frames
// by their place in the file, so its first frame is shown a frame or two after the stream's
// start; the time is counted from that frame. At 23 frames a second, 1.5 s fall on frame 34,
// a B-frame stored after the key frame 36 that it comes before. The last frames out of the
// decoder of an AVI of H.264 carry no time, and a program stream sought by time gives the
// frames after the seek times that are not theirs.
TEST_F(VideoFrameTest, TakesTheFrameOnScreenWhenFramesAreStoredOutOfOrder)
{
    constexpr AVCodecID mpeg4 = AV_CODEC_ID_MPEG4;
    const TGrabCase cases[] = {
        {"mpeg4_b.avi", {64, 48, 50, 25, mpeg4, false, nullptr, 2}, 37},
        {"mpeg4.avi", {64, 48, 50, 25, mpeg4, false, nullptr, 0}, 37},
        {"mpeg4_b_audio_first.avi", {64, 48, 50, 25, mpeg4, true, nullptr, 2}, 37},
        {"mpeg4_b1.avi", {64, 48, 50, 25, mpeg4, false, nullptr, 1}, 37},
        {"mpeg4_b_23fps.avi", {64, 48, 50, 23, mpeg4, false, nullptr, 2}, 34},
        {"mpeg4_b_short.avi", {64, 48, 10, 25, mpeg4, false, nullptr, 2}, 9},
        {"mpeg4_b.mp4", {64, 48, 50, 25, mpeg4, false, nullptr, 2}, 37},
        {"mpeg4_b_23fps.mp4", {64, 48, 50, 23, mpeg4, false, nullptr, 2}, 34},
        {"mpeg4_b.mov", {64, 48, 50, 25, mpeg4, false, nullptr, 2}, 37},
        {"mpeg4_b.mkv", {64, 48, 50, 25, mpeg4, false, nullptr, 2}, 37},
        {"mpeg4.mkv", {64, 48, 50, 25, mpeg4, false, nullptr, 0}, 37},
        {"mpeg4_b_23fps.mkv", {64, 48, 50, 23, mpeg4, false, nullptr, 2}, 34},
        {"h264_b.avi", {64, 48, 50, 25, AV_CODEC_ID_H264, false, nullptr, 2}, 37},
        {"h264_b_23fps.avi", {64, 48, 50, 23, AV_CODEC_ID_H264, false, nullptr, 2}, 34},
        {"h264_b_ends_after.avi", {64, 48, 39, 25, AV_CODEC_ID_H264, false, nullptr, 2}, 37},
        {"h264_b.mp4", {64, 48, 50, 25, AV_CODEC_ID_H264, false, nullptr, 2}, 37},
        {"h264_b.mkv", {64, 48, 50, 25, AV_CODEC_ID_H264, false, nullptr, 2}, 37},
        {"h264_b.ts", {64, 48, 50, 25, AV_CODEC_ID_H264, false, nullptr, 2}, 37},
        {"mpeg2_b.avi", {64, 48, 50, 25, AV_CODEC_ID_MPEG2VIDEO, false, nullptr, 2}, 37},
        {"mpeg2_b.mpg", {64, 48, 50, 25, AV_CODEC_ID_MPEG2VIDEO, false, nullptr, 2}, 37},
        {"mpeg4_b_23fps.ts", {64, 48, 50, 23, mpeg4, false, nullptr, 2}, 34},
    };
    for (const TGrabCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (avcodec_find_encoder(c.layout.codec) == nullptr) {
            std::cout << c.name << ": no encoder here, not checked\n";
            continue;
        }
        const std::string path = PathOf(c.name);
        ASSERT_TRUE(MakeVideo(path, c.layout));
        ASSERT_TRUE(Load(path));
        EXPECT_EQ(ShownFrame(c.layout.frames), c.expectedFrame);
    }
}

TEST_F(VideoFrameTest, FullHdFrameIsNotReducedByTheLimits)
{
    const std::string path = PathOf("hd.avi");
    ASSERT_TRUE(MakeVideo(path, {1920, 1080, 5, 25, AV_CODEC_ID_MPEG4, false}));
    ASSERT_TRUE(Load(path, 320, 240));
    EXPECT_EQ(Image().width, 1920);
    EXPECT_EQ(Image().height, 1080);
    EXPECT_EQ(ShownFrame(5), 4);
}

// Files that hold no video, or that would make FFmpeg read other files or use an image format,
// fail and leave the 1 x 1 picture.
TEST_F(VideoFrameTest, FilesWithoutVideoFail)
{
    const std::string video = PathOf("real.avi");
    ASSERT_TRUE(MakeVideo(video, {64, 48, 50, 25, AV_CODEC_ID_MPEG4, false}));
    Bytes avi = ReadAll(video);
    Bytes truncatedHeader(avi.begin(), avi.begin() + 64);
    Bytes bmp = Bmp24(8, 8, PatternColour);
    Bytes text;
    PutText(text, "This is plain text, not a video at all.\n");
    Bytes playlist;
    PutText(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + video + "\n#EXT-X-ENDLIST\n");
    Bytes concat;
    PutText(concat, "ffconcat version 1.0\nfile '" + video + "'\n");
    Bytes sdp;
    PutText(sdp, "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\n"
                 "a=rtpmap:96 MP4V-ES/90000\n");
    const std::pair<const char*, Bytes> files[] = {
        {"text.mp4", text},         {"empty.avi", {}},         {"header_only.avi", truncatedHeader},
        {"playlist.m3u8", playlist}, {"list.ffconcat", concat}, {"session.sdp", sdp},
        {"picture.dib", bmp},       {"noextension", bmp},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LoadBytes(name, bytes));
        ASSERT_NE(image_, nullptr);
        EXPECT_EQ(Image().width, 1);
        EXPECT_EQ(Image().height, 1);
    }
}

TEST_F(VideoFrameTest, DamagedVideosFailOrGiveAFrameWithoutCrashing)
{
    const std::string video = PathOf("whole.avi");
    ASSERT_TRUE(MakeVideo(video, {64, 48, 50, 25, AV_CODEC_ID_MPEG4, true}));
    const Bytes whole = ReadAll(video);
    for (const size_t keep : {whole.size() / 4, whole.size() / 2, whole.size() - 100}) {
        SCOPED_TRACE(keep);
        const bool ok = LoadBytes("cut.avi", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
        if (ok) {
            EXPECT_EQ(Image().width, 64);
            EXPECT_EQ(Image().height, 48);
        }
    }
    Bytes flipped = whole;
    for (size_t i = 200; i < flipped.size(); i += 97)
        flipped[i] ^= 0x5A;
    // The damage reaches the frame headers too: a frame that comes may declare another size,
    // and is stored whole at that size.
    if (LoadBytes("flipped.avi", flipped)) {
        EXPECT_GT(Image().width, 0);
        EXPECT_EQ(Image().srcWidth, Image().width);
        EXPECT_EQ(Image().srcHeight, Image().height);
    }
}

// A pipe named like a video is refused before anything waits for its data.
TEST_F(VideoFrameTest, PipeIsNotOpened)
{
    const std::string path = PathOf("pipe.avi");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(Load(path));
}

bool FakeGrab(BrxImgUt::TImgUtil& util, const std::string&)
{
    return util.curImage->Create(3, 2, 0, 0);
}

TEST_F(VideoFrameTest, GrabberCanBeReplacedAndPutBack)
{
    const std::string path = PathOf("clip.avi");
    ASSERT_TRUE(MakeVideo(path, {64, 48, 10, 25, AV_CODEC_ID_MPEG4, false}));
    util_.videoFrameGrabber = FakeGrab;
    EXPECT_TRUE(Load(path));
    EXPECT_EQ(Image().width, 3);
    util_.videoFrameGrabber = nullptr;
    EXPECT_TRUE(Load(path));
    EXPECT_EQ(Image().width, 64);
}

}  // namespace

namespace {

// Remakes the seed corpus of the video frame fuzz target (tiny files, one per container):
//   QUORIL_VIDEO_SEED_DIR=fuzz/corpus/video_frame_fuzz test_imgutil
//     --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
TEST(VideoFrameSeeds, DISABLED_WriteFuzzSeeds)
{
    const char* folder = std::getenv("QUORIL_VIDEO_SEED_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "QUORIL_VIDEO_SEED_DIR not set";
    const std::pair<const char*, TVideoLayout> seeds[] = {
        {"mpeg4.avi", {16, 16, 5, 25, AV_CODEC_ID_MPEG4, false}},
        {"ffv1_audio_first.mkv", {16, 16, 4, 25, AV_CODEC_ID_FFV1, true}},
        {"mpeg4.mp4", {16, 16, 3, 25, AV_CODEC_ID_MPEG4, false}},
        {"mpeg1.mpg", {16, 16, 3, 25, AV_CODEC_ID_MPEG1VIDEO, false}},
        {"mpeg4_long.avi", {16, 8, 40, 25, AV_CODEC_ID_MPEG4, false}},
        {"h264.ts", {16, 16, 40, 25, AV_CODEC_ID_H264, false}},
        {"mpeg2.vob", {16, 16, 5, 25, AV_CODEC_ID_MPEG2VIDEO, false}},
        {"flv1.flv", {16, 16, 5, 25, AV_CODEC_ID_FLV1, false}},
    };
    for (const auto& [name, layout] : seeds)
        EXPECT_TRUE(MakeVideo(std::string(folder) + "/" + name, layout)) << name;
}

}  // namespace
