// One frame of a video file as a picture, through FFmpeg: the frame on screen 1.5 seconds into
// the first video stream (the last frame of a shorter clip), at the stream's own size.
//
// Every file whose extension is not an image extension comes here, so this is also where unknown
// and hostile files fail. FFmpeg is asked to open local files only and to recognise only
// container and elementary-stream formats that hold video: no playlists or other files that
// name further inputs (HLS, concat, SDP, DASH), no still-image formats. Reading and decoding are
// bounded by packet and frame counts, byte counts and a wall-clock deadline.
#include "engine/dib.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace BrxImgUt {

namespace {

// The demuxers a video file may be read with (FFmpeg matches a name against each of the
// comma-separated names of a demuxer, so "mov" admits "mov,mp4,m4a,3gp,3g2,mj2").
constexpr const char* kVideoDemuxers =
    "avi,asf,mov,mpeg,mpegts,mpegvideo,m4v,h264,hevc,flv,matroska,ogg,nut,dv,mxf,ivf,rm,"
    "yuv4mpegpipe";

constexpr double kGrabSeconds = 1.5;
constexpr int64_t kProbeBytes = 5'000'000;
constexpr int64_t kAnalyzeMicroseconds = 5'000'000;
constexpr int kMaxPackets = 20'000;           // read after the seek
constexpr int64_t kMaxPacketBytes = int64_t(512) << 20;
constexpr int kMaxFrames = 2'000;             // decoded after the seek
constexpr int kMaxStreams = 64;
constexpr auto kDeadline = std::chrono::seconds(20);

using TClock = std::chrono::steady_clock;

int PastDeadline(void* opaque)
{
    return TClock::now() > *static_cast<TClock::time_point*>(opaque) ? 1 : 0;
}

// The libraries' handles, released in reverse order whatever way the grab ends.
struct TGrab {
    int64_t pixelLimit = 0;  // the image utility's
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* shown = nullptr;  // the frame on screen at the time looked for
    SwsContext* scaler = nullptr;
    TClock::time_point deadline = TClock::now() + kDeadline;

    ~TGrab()
    {
        sws_freeContext(scaler);
        av_frame_free(&shown);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

void QuietLibraries()
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}

// Opening a pipe or a device would wait for data that may never come.
bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool OpenInput(TGrab& grab, const std::string& path)
{
    if (!IsRegularFile(path))
        return false;
    grab.format = avformat_alloc_context();
    if (grab.format == nullptr)
        return false;
    grab.format->interrupt_callback = {PastDeadline, &grab.deadline};
    grab.format->probesize = kProbeBytes;
    grab.format->max_analyze_duration = kAnalyzeMicroseconds;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kVideoDemuxers, 0);
    // A file may not reach other files through references of its own.
    av_dict_set(&options, "enable_drefs", "0", 0);
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&grab.format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return false;  // the context is freed by the failed open
    if (grab.format->nb_streams < 1 || grab.format->nb_streams > unsigned(kMaxStreams))
        return false;
    // The analysis decodes a few frames of every stream: one thread, and no frame larger than
    // the readers accept.
    const std::string maxPixels = std::to_string(grab.pixelLimit);
    std::vector<AVDictionary*> streamOptions(grab.format->nb_streams, nullptr);
    for (AVDictionary*& dict : streamOptions) {
        av_dict_set(&dict, "threads", "1", 0);
        av_dict_set(&dict, "max_pixels", maxPixels.c_str(), 0);
    }
    const int analysed = avformat_find_stream_info(grab.format, streamOptions.data());
    for (AVDictionary*& dict : streamOptions)
        av_dict_free(&dict);
    return analysed >= 0;
}

// The first stream that holds moving pictures; cover art attached to an audio file is none.
int FirstVideoStream(const AVFormatContext& format)
{
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* stream = format.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return int(i);
    }
    return -1;
}

bool OpenDecoder(TGrab& grab, const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
        return false;
    grab.decoder = avcodec_alloc_context3(codec);
    if (grab.decoder == nullptr || avcodec_parameters_to_context(grab.decoder, stream.codecpar) < 0)
        return false;
    grab.decoder->thread_count = 1;
    grab.decoder->max_pixels = grab.pixelLimit;
    grab.decoder->pkt_timebase = stream.time_base;
    grab.packet = av_packet_alloc();
    grab.frame = av_frame_alloc();
    grab.shown = av_frame_alloc();
    return grab.packet && grab.frame && grab.shown && avcodec_open2(grab.decoder, codec, nullptr) >= 0;
}

// The time looked for, in the stream's time base, counted from the stream's first frame.
int64_t TargetTime(const AVStream& stream)
{
    if (stream.time_base.num <= 0 || stream.time_base.den <= 0)
        return AV_NOPTS_VALUE;
    // Rounded down: a frame that starts after the time is not on screen yet.
    const int64_t offset = av_rescale_q_rnd(int64_t(kGrabSeconds * AV_TIME_BASE), AV_TIME_BASE_Q,
                                            stream.time_base, AV_ROUND_DOWN);
    const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    if (start > INT64_MAX / 2 || start < INT64_MIN / 2)
        return AV_NOPTS_VALUE;
    return start + offset;
}

// Takes the frames the decoder has ready. The frame on screen at `target` is the last one that
// starts at or before it, or the very first one when all start later. True once it is known.
bool TakeFrames(TGrab& grab, int64_t target, int& frames, bool& haveShown)
{
    for (;;) {
        const int got = avcodec_receive_frame(grab.decoder, grab.frame);
        if (got < 0)
            return false;  // wants more input, or drained
        ++frames;
        const int64_t time = grab.frame->best_effort_timestamp;
        const bool later = target != AV_NOPTS_VALUE && time != AV_NOPTS_VALUE && time > target;
        if (later && haveShown) {
            av_frame_unref(grab.frame);
            return true;
        }
        av_frame_unref(grab.shown);
        av_frame_move_ref(grab.shown, grab.frame);
        haveShown = true;
        if (later || (target != AV_NOPTS_VALUE && time == target) || frames >= kMaxFrames)
            return true;
    }
}

bool DecodeShownFrame(TGrab& grab, int streamIndex, int64_t target)
{
    // A file that cannot seek is read on from its start, where the stream analysis left it.
    if (target != AV_NOPTS_VALUE)
        av_seek_frame(grab.format, streamIndex, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(grab.decoder);
    bool haveShown = false;
    int frames = 0;
    int packets = 0;
    int64_t bytes = 0;
    while (packets < kMaxPackets && bytes < kMaxPacketBytes) {
        const int read = av_read_frame(grab.format, grab.packet);
        if (read < 0)
            break;
        ++packets;
        bytes += grab.packet->size;
        if (grab.packet->stream_index == streamIndex) {
            const int sent = avcodec_send_packet(grab.decoder, grab.packet);
            av_packet_unref(grab.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                break;
            if (TakeFrames(grab, target, frames, haveShown))
                return true;
        } else {
            av_packet_unref(grab.packet);
        }
        if (PastDeadline(&grab.deadline))
            return false;
    }
    // The clip ends before the time looked for: its last frame is the one on screen.
    if (avcodec_send_packet(grab.decoder, nullptr) >= 0)
        TakeFrames(grab, target, frames, haveShown);
    return haveShown;
}

// Converts the frame to the picture's B, G, R rows.
bool StoreFrame(TGrab& grab, TDib& image)
{
    const AVFrame& shown = *grab.shown;
    const int width = shown.width;
    const int height = shown.height;
    if (!SizeAcceptable(width, height, grab.pixelLimit) || shown.format < 0)
        return false;
    grab.scaler = sws_getContext(width, height, AVPixelFormat(shown.format), width, height,
                                 AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (grab.scaler == nullptr)
        return false;
    const int lineSize = FFALIGN(width * 3, 32);
    std::vector<uint8_t> rows(size_t(lineSize) * size_t(height) + 64);
    uint8_t* planes[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int lines[4] = {lineSize, 0, 0, 0};
    if (sws_scale(grab.scaler, shown.data, shown.linesize, 0, height, planes, lines) != height)
        return false;
    if (!image.Create(width, height, 0, 0))
        return false;
    image.srcWidth = width;
    image.srcHeight = height;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.Row(y), rows.data() + size_t(y) * size_t(lineSize), size_t(width) * 3);
    return true;
}

}  // namespace

bool GrabVideoFrame(TImgUtil& util, const std::string& path)
{
    if (util.curImage == nullptr)
        return false;
    QuietLibraries();
    TGrab grab;
    grab.pixelLimit = util.PixelLimit();
    if (!OpenInput(grab, path))
        return false;
    const int streamIndex = FirstVideoStream(*grab.format);
    if (streamIndex < 0)
        return false;
    const AVStream& stream = *grab.format->streams[streamIndex];
    if (!SizeAcceptable(stream.codecpar->width, stream.codecpar->height, grab.pixelLimit) || !OpenDecoder(grab, stream))
        return false;
    if (!DecodeShownFrame(grab, streamIndex, TargetTime(stream)))
        return false;
    return StoreFrame(grab, *util.curImage);
}

}  // namespace BrxImgUt
