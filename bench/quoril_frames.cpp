// quoril-frames: drives the real saver window headless and times its frames.
//
// The frame loop is ticked directly instead of waiting for the timer, the clock advances by one
// frame interval per tick, and every random draw comes from the given seed, so that the same
// options give the same frames. See bench/README.md.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "private_home.h"
#include "engine/random.h"
#include "engine/run_config.h"
#include "saver/quo_scr.h"

namespace {

struct TOptions {
    QString picture;
    QString config;  // a run configuration used instead of the defaults
    int width = 1280;
    int height = 720;
    quint64 seed = 1;
    int frames = 100;
    std::set<int> written;
    QString outDir = ".";
    bool trace = false;
};

bool ParseSize(const QString& text, int& w, int& h)
{
    const QStringList parts = text.toLower().split('x');
    if (parts.size() != 2)
        return false;
    bool okW = false, okH = false;
    w = parts[0].toInt(&okW);
    h = parts[1].toInt(&okH);
    return okW && okH && w > 0 && h > 0;
}

// The frame size as the arguments give it, read before the application starts: the offscreen
// screen takes that size, so that a saver that goes full screen (after a desktop capture) keeps
// the frame size asked for. False when there is none or it is not valid.
bool SizeFromArguments(int argc, char** argv, int& w, int& h)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith("--size="))
            return ParseSize(arg.mid(7), w, h);
        if (arg == "--size" && i + 1 < argc)
            return ParseSize(QString::fromLocal8Bit(argv[i + 1]), w, h);
    }
    return false;
}

// An offscreen platform with one screen of the frame size; its description lies in `folder`.
QByteArray OffscreenPlatformOfSize(const QString& folder, int w, int h)
{
    const QString path = folder + "/screens.json";
    QFile file(path);
    const QByteArray description = QString("{\"screens\": [{\"name\": \"frames\", \"x\": 0, \"y\": 0, "
                                           "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                           "\"logicalBaseDpi\": 96, \"dpr\": 1}]}\n")
                                       .arg(w)
                                       .arg(h)
                                       .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(description) != description.size() || !file.flush())
        return "offscreen";
    return "offscreen:configfile=" + QFile::encodeName(path);
}

bool ParseOptions(const QApplication& app, TOptions& options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Times the frames of the Quoril saver, headless.");
    parser.addHelpOption();
    parser.addOption({"picture", "Picture file to animate (default: a made-up test picture).", "path"});
    parser.addOption({"config", "Run configuration (.quo) used instead of the defaults.", "path"});
    parser.addOption({"size", "Frame size (default 1280x720).", "WxH"});
    parser.addOption({"seed", "Seed of the random draws (default 1).", "n"});
    parser.addOption({"frames", "Number of frames to tick (default 100).", "n"});
    parser.addOption({"write", "Frames to write as PNG, e.g. 1,50,100.", "list"});
    parser.addOption({"out", "Folder for the written frames (default: here).", "dir"});
    parser.addOption({"trace", "Print the state of the run after every frame."});
    parser.process(app);
    options.picture = parser.value("picture");
    options.config = parser.value("config");
    if (parser.isSet("size") && !ParseSize(parser.value("size"), options.width, options.height)) {
        std::fprintf(stderr, "bad --size\n");
        return false;
    }
    if (parser.isSet("seed"))
        options.seed = parser.value("seed").toULongLong();
    if (parser.isSet("frames"))
        options.frames = std::max(1, parser.value("frames").toInt());
    for (const QString& n : parser.value("write").split(',', Qt::SkipEmptyParts))
        options.written.insert(n.toInt());
    if (parser.isSet("out"))
        options.outDir = parser.value("out");
    if (!options.written.empty() && !QDir().mkpath(options.outDir)) {
        std::fprintf(stderr, "cannot make the folder %s for the frames\n", qPrintable(options.outDir));
        return false;
    }
    options.trace = parser.isSet("trace");
    return true;
}

// A colourful picture with structure in it, for runs without a picture of their own.
QImage TestPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    QPainter p(&image);
    QLinearGradient sky(0, 0, image.width(), image.height());
    sky.setColorAt(0, QColor(30, 90, 200));
    sky.setColorAt(1, QColor(240, 180, 60));
    p.fillRect(image.rect(), sky);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(i * 30, 200, 230));
        p.drawEllipse(QPoint(image.width() * (i + 1) / 13, image.height() / 2), image.width() / 20, image.height() / 5);
    }
    p.end();
    return image;
}

QString MakeTestPicture(const QString& folder, int w, int h)
{
    const QString path = folder + "/test-picture.png";
    TestPicture(w * 3 / 4, h * 3 / 4).save(path);
    return path;
}

// CPU time of every thread of the process so far.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

bool WriteFrame(const TDib* frame, const QString& path)
{
    if (!frame || !frame->HasPixels())
        return false;
    const QImage view(frame->pixels, frame->width, frame->height, frame->stride, QImage::Format_BGR888);
    return view.mirrored(false, true).save(path);  // rows are stored bottom-up
}

}  // namespace

int main(int argc, char** argv)
{
    platform::SetProgramNames(kProgramNames);
    // The user's own settings and Sequon library stay out of the measurement.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        int w = TOptions().width, h = TOptions().height;
        SizeFromArguments(argc, argv, w, h);
        qputenv("QT_QPA_PLATFORM", OffscreenPlatformOfSize(home.path(), w, h));
    }
    UsePrivateHome(home.path());

    QApplication app(argc, argv);
    TOptions options;
    if (!ParseOptions(app, options))
        return 2;
    // A run configuration keeps its own picture source unless a picture is named.
    if (options.picture.isEmpty() && options.config.isEmpty())
        options.picture = MakeTestPicture(home.path(), options.width, options.height);

    TQuoScr window('S', 0, options.seed);
    TQuoRun& run = window.Run();
    // A configuration whose pictures come from the desktop captures this one.
    const QImage desktop = TestPicture(options.width, options.height);
    run.SetDesktopGrabber([&desktop] { return desktop; }, true);
    TRunConfig& config = run.Config();
    // The harness is the clock: every frame moves it on by one frame interval.
    uint32_t now = 1000;
    run.Engine().ctx->tickSource = [&now] { return now; };
    if (!options.config.isEmpty() && !LoadRunConfig(config, options.config.toStdString())) {
        std::fprintf(stderr, "cannot read the run configuration %s\n", qPrintable(options.config));
        return 2;
    }
    if (!options.picture.isEmpty()) {
        config.galleryPaths = {options.picture.toStdString()};
        config.galleryCount = 1;
        config.opts.imageSource = 'G';
        config.opts.imageOrder = 'S';
    }
    window.setFixedSize(options.width, options.height);
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> times;
    times.reserve(size_t(options.frames));
    QElapsedTimer clock;
    for (int frame = 1; frame <= options.frames; ++frame) {
        run.frameTimer_.stop();  // the harness is the clock
        now += uint32_t(run.Engine().frameInterval);
        const double cpuBefore = ProcessCpuMs();
        const int64_t presentedBefore = window.presentedPixels;
        clock.start();
        run.FrameTick();
        QCoreApplication::processEvents();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (options.trace) {
            const TQuoEngine& engine = run.Engine();
            const bool mapping = engine.canvas && engine.canvas->Geom().mapping;
            std::printf("frame %d  run %d  in progress %d  script %d  tool %d  effect %d  code %d  tiles %d  "
                        "wander %d  map %d  mask %d  cpu ms %.1f  presented px %lld  wall ms %.1f\n",
                        frame, engine.runActive, run.inProgress, engine.scriptPlaying, run.CurrentTool() != nullptr,
                        run.CurrentEffect() != nullptr, run.lastCode, engine.tiling, engine.wandering, mapping,
                        engine.maskOn, ProcessCpuMs() - cpuBefore,
                        static_cast<long long>(window.presentedPixels - presentedBefore), times.back());
        }
        const QString written = QDir(options.outDir).filePath(QString("frame-%1.png").arg(frame, 5, 10, QChar('0')));
        if (options.written.count(frame) && !WriteFrame(run.ShownFrame(), written)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(written));
            run.frameTimer_.stop();
            window.close();
            return 1;
        }
    }
    run.frameTimer_.stop();

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("frames %d  size %dx%d  seed %llu\n", options.frames, options.width, options.height,
                static_cast<unsigned long long>(options.seed));
    std::printf("frame time ms: min %.3f  median %.3f  max %.3f\n", sorted.front(), sorted[sorted.size() / 2],
                sorted.back());
    // A frame that takes longer than the interval it was given makes the next one late.
    const double interval = double(run.Engine().frameInterval);
    const auto late = std::count_if(times.begin(), times.end(), [interval](double t) { return t > interval; });
    std::printf("frames longer than the %.0f ms interval: %lld\n", interval, static_cast<long long>(late));
    window.close();
    return 0;
}
