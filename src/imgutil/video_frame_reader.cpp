// One frame of a video file as a picture, through FFmpeg: the frame on screen 1.5 seconds after
// the first frame of the first video stream is shown (the last frame of a shorter clip), at the
// stream's own size.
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

// Those of them that read a bare elementary stream, which carries no times of its own.
constexpr const char* kElementaryStreamDemuxers[] = {"mpegvideo", "m4v", "h264", "hevc"};

constexpr double kGrabSeconds = 1.5;
constexpr int64_t kProbeBytes = 5'000'000;
constexpr int64_t kAnalyzeMicroseconds = 5'000'000;
constexpr int kMaxPackets = 20'000;           // read after the stream analysis
constexpr int64_t kMaxPacketBytes = int64_t(512) << 20;
constexpr int kMaxFrames = 2'000;             // decoded in all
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
    int packetsRead = 0;
    int64_t bytesRead = 0;
    int framesDecoded = 0;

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
    if (grab.format->nb_streams > unsigned(kMaxStreams))
        return false;
    // The analysis decodes a few frames of every stream: one thread, and no frame larger than
    // the readers accept. Program streams and Flash video name their streams only as the
    // analysis meets them; those are analysed on one thread too, with the decoders' own limits.
    const std::string maxPixels = std::to_string(grab.pixelLimit);
    std::vector<AVDictionary*> streamOptions(grab.format->nb_streams, nullptr);
    for (AVDictionary*& dict : streamOptions) {
        av_dict_set(&dict, "threads", "1", 0);
        av_dict_set(&dict, "max_pixels", maxPixels.c_str(), 0);
    }
    const int analysed = avformat_find_stream_info(grab.format, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& dict : streamOptions)
        av_dict_free(&dict);
    return analysed >= 0 && grab.format->nb_streams >= 1 && grab.format->nb_streams <= unsigned(kMaxStreams);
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

// How the frames are timed, in the stream's time base. The frames of an elementary stream are
// timed by counting them at the stream's rate from its start: the times FFmpeg guesses for them
// may be a frame off.
struct TTiming {
    int64_t wait = AV_NOPTS_VALUE;  // from the first frame shown to the one looked for; none when unusable
    int64_t start = 0;  // the stream's start, for a first frame without a time of its own
    int64_t period = 0;  // one frame at the stream's rate; 0 when unknown
    AVRational counted{0, 1};  // the length of one counted frame; 0 where frames carry their times
    bool seekable = false;  // key frames are found by time through the container's index
};

// Times kept this far from the ends of the range can be added without overflow.
constexpr int64_t kTimeRange = INT64_MAX / 4;

bool Usable(int64_t time) { return time != AV_NOPTS_VALUE && time > -kTimeRange && time < kTimeRange; }

bool IsElementaryStream(const AVFormatContext& format)
{
    for (const char* name : kElementaryStreamDemuxers)
        if (std::strcmp(format.iformat->name, name) == 0)
            return true;
    return false;
}

// Program and transport streams (and Ogg) are sought by searching their packets' times, which may
// jump; after such a seek FFmpeg may give the first frames times guessed from a packet that is not
// theirs. The 1.5 s are short enough to read from the start instead.
bool SeeksByIndex(const AVFormatContext& format)
{
    return !IsElementaryStream(format) && (format.iformat->flags & AVFMT_TS_DISCONT) == 0;
}

TTiming TimingOf(const AVFormatContext& format, const AVStream& stream)
{
    TTiming timing;
    if (stream.time_base.num <= 0 || stream.time_base.den <= 0)
        return timing;
    timing.start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    if (!Usable(timing.start))
        return timing;
    // Rounded down: a frame that starts after the time is not on screen yet.
    timing.wait = av_rescale_q_rnd(int64_t(kGrabSeconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream.time_base,
                                   AV_ROUND_DOWN);
    if (!Usable(timing.wait))
        timing.wait = AV_NOPTS_VALUE;
    const AVRational rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate
                                                                                          : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        const int64_t period = av_rescale_q(1, av_inv_q(rate), stream.time_base);
        timing.period = period > 0 && Usable(period) ? period : 0;
        if (IsElementaryStream(format))
            timing.counted = av_mul_q(av_inv_q(rate), av_inv_q(stream.time_base));
    }
    timing.seekable = SeeksByIndex(format);
    return timing;
}

// One pass of the decoder over the stream, from its start or from a key frame.
struct TScan {
    int64_t target = AV_NOPTS_VALUE;  // the time looked for; none while the first frame is awaited
    bool timesFromFirst = false;  // the first frame fixes the target
    bool stopAtFirst = false;
    bool afterSeek = false;  // a first frame later than the target shows the seek went too far
    int frames = 0;
    int64_t lastEnd = AV_NOPTS_VALUE;  // where the frame before ends
    bool haveShown = false;
    bool tooLate = false;
};

int64_t FrameDuration(const AVFrame& frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 0, 0)
    return frame.duration;
#else
    return frame.pkt_duration;
#endif
}

// The frame's presentation time: the decoder's best guess from the packets' times, which for an
// AVI are the places of the frames in the file and come out of the decoder in the order shown. The
// last frames out of a decoder that reorders may have none; they follow the frame before.
int64_t FrameTime(const TTiming& timing, const AVFrame& frame, TScan& scan)
{
    int64_t time = frame.best_effort_timestamp;
    if (timing.counted.num > 0)
        time = timing.start + av_rescale(scan.frames, timing.counted.num, timing.counted.den);
    else if (!Usable(time))
        time = scan.lastEnd;
    if (!Usable(time)) {
        scan.lastEnd = AV_NOPTS_VALUE;
        return AV_NOPTS_VALUE;
    }
    const int64_t duration = FrameDuration(frame);
    const int64_t length = duration > 0 && Usable(duration) ? duration : timing.period;
    scan.lastEnd = length > 0 ? time + length : AV_NOPTS_VALUE;
    return time;
}

// The 1.5 s are counted from the first frame shown: an AVI, which times its frames by their place
// in the file, shows its first frame a frame or two after the stream's start when frames are
// stored before those shown ahead of them.
void TimeFromFirstFrame(const TTiming& timing, int64_t firstTime, TScan& scan)
{
    scan.timesFromFirst = false;
    const int64_t origin = Usable(firstTime) ? firstTime : timing.start;
    if (timing.wait != AV_NOPTS_VALUE)
        scan.target = origin + timing.wait;
}

// Takes the frames the decoder has ready. The frame on screen at the target is the last one that
// starts at or before it, or the very first one when all start later. True once the scan is done.
bool TakeFrames(TGrab& grab, const TTiming& timing, TScan& scan)
{
    for (;;) {
        if (avcodec_receive_frame(grab.decoder, grab.frame) < 0)
            return false;  // wants more input, or drained
        const int64_t time = FrameTime(timing, *grab.frame, scan);
        ++scan.frames;
        ++grab.framesDecoded;
        if (scan.timesFromFirst)
            TimeFromFirstFrame(timing, time, scan);
        const bool later = scan.target != AV_NOPTS_VALUE && time != AV_NOPTS_VALUE && time > scan.target;
        if (later && (scan.haveShown || scan.afterSeek)) {
            // After a seek the first frame must not be later: the frames before it were skipped.
            scan.tooLate = !scan.haveShown;
            av_frame_unref(grab.frame);
            return true;
        }
        av_frame_unref(grab.shown);
        av_frame_move_ref(grab.shown, grab.frame);
        scan.haveShown = true;
        if (scan.stopAtFirst || later || (time != AV_NOPTS_VALUE && time == scan.target)
            || grab.framesDecoded >= kMaxFrames)
            return true;
    }
}

// Reads the next packet within the limits on packets, bytes and time.
bool ReadPacket(TGrab& grab)
{
    if (grab.packetsRead >= kMaxPackets || grab.bytesRead >= kMaxPacketBytes || PastDeadline(&grab.deadline))
        return false;
    if (av_read_frame(grab.format, grab.packet) < 0)
        return false;
    ++grab.packetsRead;
    grab.bytesRead += grab.packet->size;
    return true;
}

// Reads on to the stream's next key frame, whose packet stays in grab.packet.
bool ReadToKeyPacket(TGrab& grab, int streamIndex)
{
    while (ReadPacket(grab)) {
        if (grab.packet->stream_index == streamIndex && (grab.packet->flags & AV_PKT_FLAG_KEY) != 0)
            return true;
        av_packet_unref(grab.packet);
    }
    return false;
}

int64_t PacketTime(const AVPacket& packet) { return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts; }

void RewindToStart(TGrab& grab, int streamIndex, int64_t start)
{
    if (av_seek_frame(grab.format, streamIndex, start, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(grab.format, -1, 0, AVSEEK_FLAG_BYTE);
}

// Decodes the stream from where the reading stands, the first packet already in grab.packet when
// `held`, until the scan is done, the stream ends or a limit is reached.
void Scan(TGrab& grab, int streamIndex, const TTiming& timing, TScan& scan, bool held)
{
    avcodec_flush_buffers(grab.decoder);
    while (held || ReadPacket(grab)) {
        held = false;
        if (grab.packet->stream_index != streamIndex) {
            av_packet_unref(grab.packet);
            continue;
        }
        const int sent = avcodec_send_packet(grab.decoder, grab.packet);
        av_packet_unref(grab.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            break;
        if (TakeFrames(grab, timing, scan))
            return;
    }
    if (PastDeadline(&grab.deadline))
        return;
    // The clip ends before the time looked for: its last frame is the one on screen.
    if (avcodec_send_packet(grab.decoder, nullptr) >= 0)
        TakeFrames(grab, timing, scan);
}

// Decodes from the stream's start: from its first key frame where frames carry their times (a
// transport stream may begin within a group of frames that needs earlier ones), else, or when no
// frame is marked key, from its first packet. Counted frames are counted from where the stream
// analysis left the reading, its start.
void ScanFromStart(TGrab& grab, int streamIndex, const TTiming& timing, TScan& scan, bool rewind)
{
    if (timing.counted.num > 0) {
        Scan(grab, streamIndex, timing, scan, false);
        return;
    }
    if (rewind)
        RewindToStart(grab, streamIndex, timing.start);
    const bool held = ReadToKeyPacket(grab, streamIndex);
    if (!held)
        RewindToStart(grab, streamIndex, timing.start);
    Scan(grab, streamIndex, timing, scan, held);
}

// Decodes from the key frame the index gives at or before the target. False when there is none, or
// when the first frame shown from it comes after the target (a key frame stored before B-frames
// shown ahead of it).
bool ScanFromKeyFrame(TGrab& grab, int streamIndex, const TTiming& timing, int64_t target)
{
    if (av_seek_frame(grab.format, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0
        || !ReadToKeyPacket(grab, streamIndex))
        return false;
    const int64_t keyTime = PacketTime(*grab.packet);
    if (keyTime != AV_NOPTS_VALUE && keyTime > target) {
        av_packet_unref(grab.packet);
        return false;
    }
    TScan scan;
    scan.target = target;
    scan.afterSeek = true;
    Scan(grab, streamIndex, timing, scan, true);
    return scan.haveShown;
}

// Finds the frame on screen 1.5 s after the first one into grab.shown. Where the container has an
// index, the first frame fixes the target and the reading then goes to the key frame before it;
// a seek that finds none, or one too late, leaves the stream to be read from its start.
bool DecodeShownFrame(TGrab& grab, int streamIndex, const TTiming& timing)
{
    TScan first;
    first.timesFromFirst = true;
    first.stopAtFirst = timing.seekable && timing.wait != AV_NOPTS_VALUE;
    ScanFromStart(grab, streamIndex, timing, first, false);
    if (PastDeadline(&grab.deadline) || !first.haveShown)
        return false;
    if (!timing.seekable || first.target == AV_NOPTS_VALUE
        || ScanFromKeyFrame(grab, streamIndex, timing, first.target))
        return true;
    if (PastDeadline(&grab.deadline))
        return false;
    TScan whole;
    whole.target = first.target;
    ScanFromStart(grab, streamIndex, timing, whole, true);
    return !PastDeadline(&grab.deadline);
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
    if (!DecodeShownFrame(grab, streamIndex, TimingOf(*grab.format, stream)))
        return false;
    return StoreFrame(grab, *util.curImage);
}

}  // namespace BrxImgUt
