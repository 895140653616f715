// Makes small video files for the tests with FFmpeg's own encoders and muxers: every frame a
// flat colour that tells its number, optionally behind an audio stream of silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace video_test {

// What MakeVideo is asked for. The defaults give 50 / 25 = two seconds; fps must be above zero,
// since it divides the audio rate and forms the encoder's time base.
struct TVideoLayout {
    int width = 64;
    int height = 48;
    int frames = 50;
    int fps = 25;
    AVCodecID codec = AV_CODEC_ID_MPEG4;
    bool audioFirst = false;  // an audio stream before the video stream
    const char* muxer = nullptr;  // none: the one the file's extension names
    int bFrames = 0;  // the most B-frames in a row: frames stored after the later one they lean on
};

// The colour of frame n (R, G, B); far enough apart to survive lossy coding.
inline void FrameColour(int n, uint8_t rgb[3])
{
    // Red climbs in steps of 4 and starts over after 55 frames, green falls in steps of 3 and
    // starts over after 60, so a pair comes back after 660 frames, their least common multiple.
    // Frame 5 is (40, 185); frame 60 has the same red but green 200.
    rgb[0] = uint8_t(20 + (n * 4) % 220);
    rgb[1] = uint8_t(200 - (n * 3) % 180);
    rgb[2] = 128;
}

// The frame number whose colour is nearest to (r, g), or -1 for none within a small distance.
inline int FrameOfColour(int r, int g, int frames)
{
    // The narrow pass runs first because the wide one also reaches neighbours. A reading of (39,
    // 185) is frame 5 with an error of 1, but frame 4 at (36, 188) is within 3 of it too and would
    // win by its lower number if the wide pass stood alone.
    for (int n = 0; n < frames; ++n) {
        uint8_t c[3];
        FrameColour(n, c);
        if (std::abs(c[0] - r) <= 1 && std::abs(c[1] - g) <= 1)
            return n;
    }
    for (int n = 0; n < frames; ++n) {
        uint8_t c[3];
        FrameColour(n, c);
        if (std::abs(c[0] - r) <= 3 && std::abs(c[1] - g) <= 3)
            return n;
    }
    return -1;
}

namespace detail {

// Writes out the packets the encoder has ready. EAGAIN means it wants another frame and
// AVERROR_EOF that it is flushed to the end, so both count as success; with B-frames a call may
// well write nothing.
inline bool Drain(AVCodecContext* encoder, AVFormatContext* format, AVStream* stream, AVPacket* packet)
{
    for (;;) {
        const int got = avcodec_receive_packet(encoder, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        // The packet counts in the encoder's 1/fps, the file in the stream's own base, which the
        // muxer may have changed while writing the header. With a base of 1/1000, frame 3 at 25
        // fps becomes 120.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The write takes over the packet's data and leaves the packet blank, so the loop can use
        // it again.
        if (av_interleaved_write_frame(format, packet) < 0)
            return false;
    }
}

constexpr int kAudioRate = 8000;

inline bool WriteSilence(AVFormatContext* format, AVStream* audio, int64_t fromSample, int samples)
{
    AVPacket* packet = av_packet_alloc();
    bool ok = packet && av_new_packet(packet, samples * 2) == 0;
    if (ok) {
        std::fill(packet->data, packet->data + samples * 2, 0);
        packet->pts = packet->dts = av_rescale_q(fromSample, AVRational {1, kAudioRate}, audio->time_base);
        packet->duration = av_rescale_q(samples, AVRational {1, kAudioRate}, audio->time_base);
        packet->stream_index = audio->index;
        ok = av_interleaved_write_frame(format, packet) == 0;
    }
    av_packet_free(&packet);
    return ok;
}

}  // namespace detail

// Writes the video; the container follows the file's extension (".avi", ".mkv", ".mp4", ...).
inline bool MakeVideo(const std::string& path, const TVideoLayout& layout)
{
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are no part of a test's output
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, layout.muxer, path.c_str()) < 0 || !format)
        return false;
    bool ok = true;
    AVStream* audio = nullptr;
    if (layout.audioFirst) {
        // Created before the video stream, so it gets index 0 and the video index 1. Raw PCM needs
        // no encoder here, so its parameters are filled in by hand.
        audio = avformat_new_stream(format, nullptr);
        ok = audio != nullptr;
        if (ok) {
            audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
            audio->codecpar->sample_rate = detail::kAudioRate;
            av_channel_layout_default(&audio->codecpar->ch_layout, 1);
            audio->codecpar->bits_per_coded_sample = 16;
            audio->codecpar->block_align = 2;
            audio->codecpar->bit_rate = detail::kAudioRate * 16;
            audio->time_base = AVRational {1, detail::kAudioRate};
        }
    }
    const AVCodec* codec = avcodec_find_encoder(layout.codec);
    AVStream* stream = ok && codec ? avformat_new_stream(format, nullptr) : nullptr;
    AVCodecContext* encoder = stream ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler = nullptr;
    ok = ok && encoder && frame && packet;
    if (ok) {
        encoder->width = layout.width;
        encoder->height = layout.height;
        encoder->time_base = AVRational {1, layout.fps};
        encoder->framerate = AVRational {layout.fps, 1};
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->gop_size = 12;
        encoder->max_b_frames = layout.bFrames;
        encoder->bit_rate = 400000;
        encoder->thread_count = 1;
        // Key frames only every 12 frames, never at a change of picture.
        if (layout.codec == AV_CODEC_ID_H264)
            av_opt_set(encoder, "x264-params", "scenecut=0:keyint_min=12", AV_OPT_SEARCH_CHILDREN);
        else
            av_opt_set(encoder, "sc_threshold", "1000000000", AV_OPT_SEARCH_CHILDREN);
        // Has to be set before the encoder is opened: the codec headers then go into its
        // extradata, which is copied to the stream's parameters right after opening.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(encoder, codec, nullptr) >= 0
             && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
        stream->time_base = encoder->time_base;
    }
    if (ok && !(format->oformat->flags & AVFMT_NOFILE))
        ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(format, nullptr) >= 0;
    if (ok) {
        frame->format = encoder->pix_fmt;
        frame->width = layout.width;
        frame->height = layout.height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        scaler = sws_getContext(layout.width, layout.height, AV_PIX_FMT_RGB24, layout.width, layout.height,
                                encoder->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        ok = ok && scaler;
    }
    std::vector<uint8_t> rgb(size_t(layout.width) * layout.height * 3);
    const int samplesPerFrame = detail::kAudioRate / layout.fps;
    for (int n = 0; ok && n < layout.frames; ++n) {
        if (audio)
            ok = detail::WriteSilence(format, audio, int64_t(n) * samplesPerFrame, samplesPerFrame);
        uint8_t c[3];
        FrameColour(n, c);
        for (size_t i = 0; i < rgb.size(); i += 3)
            std::copy(c, c + 3, &rgb[i]);
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {layout.width * 3};
        // The encoder may still hold a reference to this buffer from an earlier frame; drawing
        // into it would change a picture that waits to be coded.
        ok = ok && av_frame_make_writable(frame) >= 0;
        ok = ok && sws_scale(scaler, src, srcStride, 0, layout.height, frame->data, frame->linesize) == layout.height;
        frame->pts = n;
        // Draining after each frame makes room in the encoder, since a send refused with EAGAIN
        // would count as a failure.
        ok = ok && avcodec_send_frame(encoder, frame) >= 0 && detail::Drain(encoder, format, stream, packet);
    }
    // The null frame tells the encoder that no more come, so the drain reaches the frames it held
    // back. The trailer has to follow the last packet.
    if (ok)
        ok = avcodec_send_frame(encoder, nullptr) >= 0 && detail::Drain(encoder, format, stream, packet)
             && av_write_trailer(format) == 0;
    // Failures after the container was allocated end here too; the free functions accept null, so
    // it does not matter how far the setup came.
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

}  // namespace video_test
