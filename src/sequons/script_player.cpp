/*
 * Loads a script file into a slot and plays it back as a stream of codes, handed out one per call.
 * Loading checks the signature, header and step table, upgrades older layouts and stores the
 * result, then moves the view track to a temporary file. StartPlayback must run before
 * NextScriptStep, which advances the track, continues the active run of points or frames, or reads
 * the next step. The payload of that step lands in shared members such as toolBlock, effectBlock,
 * picture and view. MapScriptCoords and ApplyWanderState then use the sizes recorded in picture to
 * fit recorded positions to the current canvas.
 */
#include "sequons/script_player.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "platform/data_folders.h"
#include "platform/message.h"
#include "platform/registry.h"
#include "platform/whole_file.h"
#include "sequons/script_upgrade.h"

namespace {

constexpr int32_t kToolBlockSize = int32_t(sizeof(TToolPrms));
constexpr int32_t kEffBlockSize = int32_t(sizeof(TEffPrms));
constexpr int32_t kPointSize = int32_t(sizeof(TStrokePt));
constexpr int32_t kEventSize = int32_t(sizeof(TEffEvent));
constexpr int32_t kTrackRecSize = int32_t(sizeof(script::TWanderRec));
constexpr int32_t kStepSize = int32_t(sizeof(script::TScriptStep));
constexpr int32_t kFirstToolBlockVersion = 21;   // tool blocks of 48 bytes, events of 108
constexpr int32_t kFirstRangeVersion = 12;       // steps carry first and last
constexpr int32_t kFirstModeVersion = 23;        // step modes above 1 mean what they say
constexpr int32_t kFirstViewBlockVersion = 28;   // view blocks of 48 bytes, track records of 16
constexpr char kDefaultVersionText[script::kSignatureSize] = {'Q', 'u', 'o', 'r', 'i', 'l', '0', '3', '.', '1', 0, 0};
constexpr const char* kAccessDenied = " Open failed - Access denied!";

bool InRange(int32_t code, int32_t first, int32_t end) { return code >= first && code < end; }

// v rounded half away from zero, kept to what an int32 holds; non-finite values give 0.
int32_t RoundAway(float v)
{
    // The clamp limits lie inside the int32 range, so the cast is defined for huge values too.
    // Example: 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(v))
        return 0;
    const float r = v < 0.0f ? v - 0.5f : v + 0.5f;
    return int32_t(std::clamp(r, -2.0e9f, 2.0e9f));
}

int32_t TruncHalfUp(float v)
{
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::clamp(v + 0.5f, -2.0e9f, 2.0e9f));
}

int16_t ClampI16(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

bool FileExists(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    return info.exists() && info.isFile();
}

// Compares the absolute paths as text, without resolving links: two names linked to one file count
// as different.
bool SamePath(const std::string& a, const std::string& b)
{
    return QFileInfo(QString::fromStdString(a)).absoluteFilePath() ==
           QFileInfo(QString::fromStdString(b)).absoluteFilePath();
}

bool MakeFolderOf(const std::string& path)
{
    return QDir().mkpath(QString::fromStdString(platform::FolderOf(path)));
}

// A new file beside the old one, renamed over it once complete: a write that fails leaves the
// user's script as it was.
bool StoreWhole(const std::string& target, const QByteArray& data)
{
    platform::TWholeFileWriter writer;
    return writer.Open(target) && writer.Write(data) && writer.Commit();
}

bool ReadWhole(QFile& file, QByteArray& data)
{
    // The size is tested before the read, so an oversized file is refused without being brought
    // into memory.
    if (file.size() > TScriptPlayer::kMaxScriptBytes)
        return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool CopyWhole(const std::string& from, const std::string& to)
{
    QFile source(QString::fromStdString(from));
    QByteArray data;
    return source.open(QIODevice::ReadOnly) && ReadWhole(source, data) && StoreWhole(to, data);
}

// The counted string at `pos`: int32 length and the bytes.
bool ReadCountedString(const QByteArray& data, int64_t& pos, std::string& out)
{
    int32_t len = 0;
    // Written as a subtraction so that a large pos cannot overflow. In 10 bytes with pos 4, the
    // length takes bytes 4 to 7 and at most 2 bytes of text may follow. On a bad length, pos has
    // already moved past the length field and out is unchanged.
    if (pos < 0 || pos > int64_t(data.size()) - 4)
        return false;
    std::memcpy(&len, data.constData() + pos, 4);
    pos += 4;
    if (len < 0 || int64_t(len) > int64_t(data.size()) - pos)
        return false;
    out.assign(data.constData() + pos, size_t(len));
    pos += len;
    return true;
}

}  // namespace

TScriptPlayer::TScriptPlayer(TQuoEngine* engine_)
    : engine(engine_), messages(engine_ ? &engine_->ctx->messages : nullptr)
{
    LoadScrOpts();
}

TScriptPlayer::~TScriptPlayer()
{
    for (TSlot& slot : slots_)
        ClearSlot(slot);
}

// The defaults go in first and stay when no value of exactly this size comes back. Reset has to
// follow, because it copies optA and optB into the header of each slot.
void TScriptPlayer::LoadScrOpts()
{
    opts = script::TScrOpts{};
    const std::string key = engine && !engine->regKeyPath.empty() ? engine->regKeyPath : kRegKeyPath;
    const RegKey reg(RegScope::User, key);
    if (std::optional<QByteArray> value = reg.BinaryOfSize("ScrOpts", int(sizeof opts)))
        std::memcpy(&opts, value->constData(), sizeof opts);
    Reset();
}

void TScriptPlayer::Reset()
{
    areaLeft = areaTop = recLeft = recTop = 0;
    picture = script::TImageStepBlock{};
    // A negative mark means neither the recorded sizes nor the offsets count, so coordinates map
    // one to one until a picture step is read.
    picture.sizeMark = -1;
    scaleX = scaleY = scaleSize = 1.0f;
    trackLeft = -1;
    trackScaleX = trackScaleY = 1.0f;
    for (TSlot& slot : slots_) {
        slot.header = script::TScriptHeader{};
        slot.header.scriptOptA = opts.optA;
        slot.header.scriptOptB = opts.optB;
        slot.header.version = int16_t(script::kCurrentVersion);
    }
    toolBlock = TToolPrms{};
    point = TStrokePt{};
    effectBlock = TEffPrms{};
    event = TEffEvent{};
    view = script::TViewStepBlock{};
    trackRec = script::TWanderRec{};
    trackRecRead = 0;
    mask = script::TMaskStepBlock{};
    block3000.fill(0);
    block7000.fill(0);
}

// Returns a slot to its empty state and releases its track file. The path is left alone, so a
// caller giving up a script clears it separately. With rewind set, the next playback covers all
// the steps.
void TScriptPlayer::ClearSlot(TSlot& slot)
{
    slot.steps.clear();
    slot.data.clear();
    slot.open = false;
    if (slot.trackFile) {
        slot.trackFile->close();
        slot.trackFile.reset();
    }
    slot.trackName.clear();
    slot.trackCount = 0;
    slot.trackBase = 0;
    slot.header.stepCount = 0;
    slot.rewind = 1;
    slot.rangeStart = slot.rangeStop = 0;
}

// ---- loading -----------------------------------------------------------------------------------

bool TScriptPlayer::LoadScript(const std::string& requested)
{
    loaded = 0;
    const std::string userFolder = engine && !engine->userFolder.empty() ? engine->userFolder : platform::UserDataFolder();
    // Upgraded scripts are kept under the same file name in the user's Scripts folder, so the name
    // alone links a script to its copy.
    const std::string copy = platform::JoinPath(platform::JoinPath(userFolder, "Scripts"), platform::NameOf(requested));
    std::string path = requested;
    const bool copyExists = FileExists(copy);
    if (copyExists && !SamePath(copy, path)) {
        // A script upgraded into the user's folder earlier is the one to play.
        const QFileInfo original(QString::fromStdString(path));
        const QFileInfo userCopy(QString::fromStdString(copy));
        // The copy wins if the original is gone or strictly older. With equal times, or an
        // original changed since, the requested file is read.
        if (!original.exists() || userCopy.lastModified() > original.lastModified())
            path = copy;
    } else if (!copyExists && !FileExists(path)) {
        // With neither file present the slot is not touched: it keeps what it held, though loaded
        // is already 0.
        return false;
    }

    TSlot& slot = slots_[kLoadSlot];
    openedForUpdate = 0;
    ClearSlot(slot);
    slot.path = path;
    const bool ok = ReadScript(slot, copy);
    // A failed read can leave bytes, steps or a track file behind, so the slot is emptied again.
    if (!ok) {
        ClearSlot(slot);
        slot.path.clear();
    }
    slot.rewind = 1;
    slot.rangeStart = slot.rangeStop = 0;
    loaded = ok ? 1 : 0;
    return ok;
}

// Works from the outside in: signature, header, step table, upgrade, track. The slot is marked
// open only at the very end, and StartPlayback and NextScriptStep refuse a slot that is not open.
bool TScriptPlayer::ReadScript(TSlot& slot, const std::string& userCopy)
{
    QFile file(QString::fromStdString(slot.path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (SamePath(slot.path, userCopy) || !MakeFolderOf(userCopy) || !CopyWhole(slot.path, userCopy))
            return false;
        slot.path = userCopy;
        file.setFileName(QString::fromStdString(userCopy));
        if (!file.open(QIODevice::ReadOnly))
            return false;
    }
    if (!ReadWhole(file, slot.data))
        return false;
    file.close();
    const QByteArray& data = slot.data;
    const int64_t size = data.size();

    if (size < script::kSignatureSize)
        return false;
    const int32_t version = script::VersionOf(data.constData(), script::kSignatureSize);
    if (version < script::kOldestVersion)
        return false;
    if (size < script::kFirstStepOffset)
        return false;
    std::memcpy(static_cast<void*>(&slot.header), data.constData() + script::kSignatureSize, sizeof slot.header);

    // The step count is bounded by the bytes that follow the header.
    const int32_t count = slot.header.stepCount;
    // Dividing the remaining bytes by the step size avoids a product that could overflow and keeps
    // the reserve below within the file's size. A file of 188 bytes has 96 after the header, room
    // for 4 steps of 24.
    if (count < 0 || int64_t(count) > (size - script::kFirstStepOffset) / kStepSize)
        return false;
    slot.steps.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        script::TScriptStep s;
        std::memcpy(static_cast<void*>(&s), data.constData() + script::kFirstStepOffset + int64_t(i) * kStepSize, sizeof s);
        if (version < kFirstModeVersion && s.mode > 1)
            s.mode = 0;
        // Equal values make ChooseRange take the whole run.
        if (version < kFirstRangeVersion)
            s.first = s.last = 0;
        // The block in the payload still carries the old code. ReadStepPayload changes it the same
        // way, as it requires both codes to match.
        if (s.code == script::kOldContort)
            s.code = script::kContort;
        slot.steps.push_back(s);
    }

    // Must come before CopyTrack, which reads the track in records of the current size.
    if (version < kFirstViewBlockVersion && !UpgradeAndStore(slot, version, userCopy))
        return false;

    if (slot.header.trackCount != 0 && !CopyTrack(slot))
        return false;
    slot.open = true;
    return true;
}

bool TScriptPlayer::UpgradeAndStore(TSlot& slot, int32_t version, const std::string& userCopy)
{
    // The upgrades work on a copy; the script on the disk changes only once all of them worked.
    QByteArray data = slot.data;
    script::TScriptHeader header = slot.header;
    std::vector<script::TScriptStep> steps = slot.steps;
    // The upgrades build on each other in this order. A version 15 script goes through all three,
    // a version 25 script only through the last.
    if (version < kFirstToolBlockVersion) {
        if (!script::UpgradeToolHeaders(data, header, steps) || !script::UpgradeEffectEvents(data, header, steps))
            return false;
    }
    if (!script::UpgradeWanderData(data, header, steps))
        return false;
    const bool ownText = engine && engine->versionText[0] != 0;
    // The header and steps were changed apart from the bytes, so they are written back into data
    // before it is stored.
    if (!script::WriteHead(data, ownText ? engine->versionText.data() : kDefaultVersionText, header, steps))
        return false;

    if (!StoreWhole(slot.path, data)) {
        // A script the user may not change (a common one) is upgraded as the user's own copy.
        if (SamePath(slot.path, userCopy) || !MakeFolderOf(userCopy) || !StoreWhole(userCopy, data)) {
            openedForUpdate = 0;
            messages->Show(slot.path + kAccessDenied);
            return false;
        }
        slot.path = userCopy;
    }
    // The slot takes the upgraded bytes, header and steps together, and only after they are
    // stored; payload offsets in the steps must match the bytes they point into.
    openedForUpdate = 1;
    slot.data = std::move(data);
    slot.header = header;
    slot.steps = std::move(steps);
    return true;
}

std::string TScriptPlayer::MakeTimeStamp(int year, int month, int day, int hour, int minute, int second)
{
    const int32_t date = year * 10000 + month * 100 + day;
    const int32_t time = hour * 10000 + minute * 100 + second;
    // A number drops its leading zero, so hours before 10 get one back: 9:05:07 is 90507 and
    // becomes 090507.
    return std::to_string(date) + (time < 100000 ? "0" : "") + std::to_string(time);
}

std::string TScriptPlayer::MakeTimeStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return MakeTimeStamp(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

bool TScriptPlayer::OpenWanderTempFile(TSlot& slot)
{
    const std::string folder = engine && !engine->tempFolder.empty() ? engine->tempFolder : platform::TempFolder();
    if (folder.empty())
        return false;
    slot.trackName = platform::JoinPath(folder, "QuoTil" + MakeTimeStamp() + ".tmp");
    const QString name = QString::fromStdString(slot.trackName);
    QFile::remove(name);
    slot.trackFile = std::make_unique<QFile>(name);
    // On failure the pointer is dropped too: the rest of the code takes a non-null trackFile to be
    // an open one.
    if (!slot.trackFile->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        slot.trackFile.reset();
        slot.trackName.clear();
        return false;
    }
    // The track lives in the open file alone: its name goes at once, so that a saver that ends
    // without closing it (a run abandoned at the end, a crash) leaves nothing in the folder, and
    // another slot or saver that makes the same name within the same second removes nothing of it.
    QFile::remove(name);
    return true;
}

bool TScriptPlayer::CopyTrack(TSlot& slot)
{
    const int64_t count = slot.header.trackCount;
    const int64_t offset = slot.header.trackOffset;
    // Bounds the count by division, as for the steps. With 1100 bytes and an offset of 1000, 100
    // bytes remain, enough for 6 records of 16.
    if (count < 0 || offset < 0 || offset > int64_t(slot.data.size()) ||
        count > (int64_t(slot.data.size()) - offset) / kTrackRecSize)
        return false;
    if (!OpenWanderTempFile(slot))
        return false;
    const int64_t bytes = count * kTrackRecSize;
    if (slot.trackFile->write(slot.data.constData() + offset, bytes) != bytes || !slot.trackFile->flush())
        return false;
    // Set only once all records are written, so a failed copy leaves a count of 0. The base is 0
    // because the temporary file holds nothing but records.
    slot.trackCount = int32_t(count);
    slot.trackBase = 0;
    return true;
}

// ---- playback ----------------------------------------------------------------------------------

bool TScriptPlayer::StartPlayback()
{
    playSlot = kLoadSlot;
    runActive = 0;
    runLength = 0;
    burstFrame = -1;
    burstSize = 0;
    trackPlaying = 0;
    trackRecRead = 0;
    trackEnd = 0;
    // Together with the mark below, this drops the view and picture left by an earlier playback,
    // so they cannot affect the first steps of this one.
    view.tilingOn = 0;
    picture.sizeMark = -1;
    if (slots_[size_t(playSlot)].steps.empty() && !slots_[1].steps.empty())
        playSlot = 1;
    TSlot& slot = PlaySlot();
    if (slot.steps.empty() || !slot.open)
        return false;
    const int32_t count = int32_t(slot.steps.size());
    // A range that does not fit the script is replaced by the whole of it: with 10 steps, 4 to 12
    // becomes 0 to 10. The stop is exclusive.
    if (slot.rewind || slot.rangeStop > count || slot.rangeStart >= slot.rangeStop || slot.rangeStart < 0) {
        slot.rangeStart = 0;
        slot.rangeStop = count;
    }
    stepIndex = slot.rangeStart;
    trackIndex = 0;
    return true;
}

bool TScriptPlayer::ReadAt(const TSlot& slot, int64_t pos, void* out, int64_t size) const
{
    // Subtracting instead of adding pos and size keeps the test free of overflow. On failure the
    // target is left unchanged, so members keep their previous contents.
    if (pos < 0 || size < 0 || pos > int64_t(slot.data.size()) || size > int64_t(slot.data.size()) - pos)
        return false;
    std::memcpy(out, slot.data.constData() + pos, size_t(size));
    return true;
}

bool TScriptPlayer::ReadTrackRecord(TSlot& slot, int64_t index)
{
    if (!slot.trackFile || index < 0 || index >= slot.trackCount)
        return false;
    if (!slot.trackFile->seek(slot.trackBase + index * kTrackRecSize))
        return false;
    return slot.trackFile->read(reinterpret_cast<char*>(&trackRec), kTrackRecSize) == kTrackRecSize;
}

void TScriptPlayer::StepTrack(TSlot& slot, bool& trackTick)
{
    if (slot.trackFile && trackIndex < trackEnd) {
        // trackIndex counts upwards in both directions; only the record read is mirrored. In a
        // track of 10 records, index 0 reads record 9 when reversed.
        const int64_t index = trackReverse ? int64_t(slot.trackCount) - trackIndex - 1 : trackIndex;
        if (!ReadTrackRecord(slot, index)) {
            trackPlaying = 0;  // a track that cannot be read ends
            return;
        }
        if (trackLeft >= 0) {
            // Image offsets are positions, so the recorded origin is taken off before scaling and
            // the current one added. With a recorded left of 100, an offset of 150, scale 2 and a
            // current left of 20, the result is 120. Tile offsets are distances and are only
            // scaled.
            trackRec.imageOffsetX = ClampI16(trackLeft + RoundAway(float(trackRec.imageOffsetX - trackRecLeft) * trackScaleX));
            trackRec.imageOffsetY = ClampI16(trackTop + RoundAway(float(trackRec.imageOffsetY - trackRecTop) * trackScaleY));
            trackRec.tileOffsetX = ClampI16(RoundAway(float(trackRec.tileOffsetX) * trackScaleX));
            trackRec.tileOffsetY = ClampI16(RoundAway(float(trackRec.tileOffsetY) * trackScaleY));
        }
        trackRecRead = 1;
        ++trackIndex;
        // Only a forward pass makes NextScriptStep hold back a following view step.
        if (!trackReverse)
            trackTick = true;
        return;
    }
    // The end of the segment: modes 1 and 2 start again, mode 2 also turning round. No record is
    // read in this call and trackTick stays false, which lets a waiting view step begin between
    // passes.
    if ((view.trackMode == 1 || view.trackMode == 2) && slot.trackCount > 0) {
        trackIndex = std::max(view.trackFirst, 0);
        trackEnd = std::min(view.trackEnd, slot.trackCount);
        if (view.trackMode == 2)
            trackReverse = trackReverse ? 0 : 1;
    } else {
        trackPlaying = 0;
    }
}

bool TScriptPlayer::NextScriptStep(int16_t& code)
{
    TSlot& slot = PlaySlot();
    if (!slot.open || slot.steps.empty())
        return false;

    bool trackTick = false;
    const TCanvas* canvas = engine ? engine->canvas : nullptr;
    // The track advances before anything else and independently of runs, so the view can move
    // while a stroke or effect plays.
    if (canvas && canvas->Geom().tiling && trackPlaying)
        StepTrack(slot, trackTick);

    if (runActive) {
        if (runIndex < rangeEnd) {
            if (runCode < script::kEffectFirst) {
                if (!ReadAt(slot, pointPos_, &point, kPointSize)) {
                    // The recorded points end early: so does the run.
                    runActive = 0;
                    runDone = 1;
                    code = int16_t(script::kEndCode);
                    return true;
                }
                pointPos_ += kPointSize;
                code = script::kNextPoint;
            } else {
                // burstPending means the last burst was handed out and the next must be found. The
                // search starts at eventIndex, so the caller has to take the events with
                // ReadNextEvent first, or the same burst is found again.
                if (burstPending && eventIndex < eventCount) {
                    if (!LocateEventBurst())
                        burstFrame = rangeEnd + 1;
                    burstPending = 0;
                } else if (burstPending) {
                    burstSize = 0;  // every event was placed: the run only animates from now on
                    burstPending = 0;
                }
                // The comparison also catches a burst whose frame has already passed; it is then
                // placed at the next chance.
                if (runIndex >= burstFrame && burstSize > 0) {
                    code = script::kPlaceBurst;
                    burstPending = 1;
                } else {
                    code = script::kAnimateOnly;
                }
            }
            ++runIndex;
            // runDone is raised with the last point or frame. runActive falls one call later, and
            // that same call goes on to the next step.
            if (runIndex >= rangeEnd)
                runDone = 1;
            return true;
        }
        runActive = 0;
    }

    if (stepIndex < 0 || stepIndex >= slot.rangeStop || stepIndex >= int32_t(slot.steps.size()))
        return false;
    step = slot.steps[size_t(stepIndex)];
    if (trackTick && InRange(step.code, script::kViewFirst, script::kEndCode)) {
        // stepIndex is not advanced, so the same view step is tried again on the next call.
        code = int16_t(script::kEndCode);  // the track segment plays out first
        return true;
    }
    // Advanced before the payload is read, so a step that cannot be read is not tried again.
    ++stepIndex;
    if (!ReadStepPayload(slot))
        return false;
    code = step.code;

    if (code < script::kToolFirst)
        return true;
    if (code < script::kEffectFirst) {
        if (!StartToolRun(slot, code))
            return true;
    } else if (code < script::kBlock3000First) {
        if (!StartEffectRun(code))
            return true;
    } else if (code < script::kViewFirst) {
        return true;
    } else {
        StartViewStep(slot);
        return true;
    }
    // Reached only by tool and effect steps whose start succeeded; picture, mask and view steps
    // return earlier and leave the interval as it was.
    if (opts.keepSaverInterval == 0)
        stepInterval = step.interval;
    return true;
}

void TScriptPlayer::ChooseRange()
{
    // The recorded range is used only if it is not empty and fits the run. For a length of 100, 20
    // to 60 is kept, while 20 to 120 gives 0 to 100.
    if (runLength < step.last || step.first >= step.last) {
        rangeFirst = 0;
        rangeEnd = runLength;
    } else {
        rangeFirst = std::max<int32_t>(step.first, 0);
        rangeEnd = step.last;
    }
}

bool TScriptPlayer::StartToolRun(TSlot& slot, int16_t& code)
{
    // A false result means no run was started, and code has been replaced by what the player
    // should do instead.
    if (step.mode > 10) {
        code = script::kReapplyBlock;
        return false;
    }
    if (runLength == 0) {
        code = int16_t(script::kEndCode);
        return false;
    }
    runCode = code;
    runActive = 1;
    runDone = 0;
    ChooseRange();
    // The points before the range are skipped; the stroke starts at the last of them.
    for (int32_t i = 0; i < rangeFirst; ++i) {
        TStrokePt p;
        // A failure needs no report here: pointPos_ stays put, so the run's first read fails at
        // the same place and ends it.
        if (!ReadAt(slot, pointPos_, &p, kPointSize))
            break;
        pointPos_ += kPointSize;
        toolBlock.x = p.x;
        toolBlock.y = p.y;
    }
    runIndex = rangeFirst;
    return true;
}

bool TScriptPlayer::StartEffectRun(int16_t& code)
{
    if (runLength <= 0 || eventCount == 0) {
        code = int16_t(script::kEndCode);
        return false;
    }
    runCode = code;
    runDone = 0;
    // Must precede LocateEventBurst, which filters events by this range.
    ChooseRange();
    eventIndex = 0;
    // The step's own code stands for the first frame, so the following calls begin one later. The
    // first burst is located at once so its events can be read when that code arrives, and
    // burstPending makes the next call look for the one after.
    runIndex = rangeFirst + 1;
    runActive = LocateEventBurst() ? 1 : 0;
    if (!runActive)
        code = int16_t(script::kEndCode);
    else
        burstPending = 1;
    return true;
}

void TScriptPlayer::StartViewStep(TSlot& slot)
{
    trackPlaying = trackReverse = trackHold = trackRecRead = 0;
    trackEnd = trackIndex = 0;
    if (view.tilingOn == 0)
        return;
    // Sets the origin and scales that StepTrack applies to each record, so it comes before the
    // track starts.
    ApplyWanderState();
    if (view.trackMode == 3) {
        view.wanderOn = 1;
        trackHold = 1;
        return;
    }
    view.wanderOn = 0;
    const int32_t first = std::max(view.trackFirst, 0);
    // A track plays only if the segment is not empty and records exist; its end is cut to the
    // records present.
    if (first < view.trackEnd && slot.trackFile && slot.trackCount > 0) {
        trackIndex = first;
        trackPlaying = 1;
        trackEnd = std::min(view.trackEnd, slot.trackCount);
    }
}

bool TScriptPlayer::ReadStepPayload(TSlot& slot)
{
    int64_t pos = step.payloadOffset;
    const int32_t code = step.code;
    const int64_t size = slot.data.size();
    const size_t s = size_t(playSlot);
    if (pos < 0 || pos > size)
        return false;
    if (code < script::kToolFirst) {
        if (!ReadAt(slot, pos, &picture, sizeof picture))
            return false;
        pos += int64_t(sizeof picture);
        return ReadCountedString(slot.data, pos, picturePaths[s]);
    }
    if (code < script::kEffectFirst) {
        int32_t count = 0;
        if (!ReadAt(slot, pos, &toolBlock, kToolBlockSize) || !ReadAt(slot, pos + kToolBlockSize, &count, 4))
            return false;
        if (toolBlock.typeCode == uint16_t(script::kOldContort))
            toolBlock.typeCode = uint16_t(script::kContort);
        pointPos_ = pos + kToolBlockSize + 4;
        if (count < 0)
            return false;
        // The number of points is not checked against the file, since NextScriptStep ends a run
        // whose points run out.
        runLength = count;
        return int32_t(toolBlock.typeCode) == code;
    }
    if (code < script::kBlock3000First) {
        int32_t count = 0;
        if (!ReadAt(slot, pos, &effectBlock, kEffBlockSize) || !ReadAt(slot, pos + kEffBlockSize, &count, 4))
            return false;
        firstEventPos = pos + kEffBlockSize + 4;
        // More events than the file holds cannot be played.
        if (count < 0 || int64_t(count) > (size - firstEventPos) / kEventSize)
            return false;
        // An effect's run is counted in frames, not events. StartEffectRun turns a length of 0 or
        // less into an end code.
        runLength = effectBlock.Frame;
        eventCount = count;
        return effectBlock.TypeCode == code;
    }
    if (code < script::kMaskFirst)
        return ReadAt(slot, pos, block3000.data(), kUnusedBlockSize);
    if (code < script::kBlock7000First) {
        if (!ReadAt(slot, pos, &mask, sizeof mask))
            return false;
        pos += int64_t(sizeof mask);
        return ReadCountedString(slot.data, pos, maskPaths[s]);
    }
    if (code < script::kViewFirst)
        return ReadAt(slot, pos, block7000.data(), kUnusedBlockSize);
    if (code < script::kEndCode)
        return ReadAt(slot, pos, &view, sizeof view);
    // Codes from 9000 up have no payload, and the false result stops NextScriptStep at such a
    // step.
    return false;
}

// Finds the next group of neighbouring events that share a start frame, passing over those outside
// the range. With start frames 3, 8, 8, 12 and a range of 5 to 20, it finds event 1, frame 8 and
// size 2.
bool TScriptPlayer::LocateEventBurst()
{
    burstFrame = -1;
    burstSize = 0;
    burstIndex = 0;
    const TSlot& slot = slots_[size_t(playSlot)];
    int32_t found = -1;
    for (int32_t i = std::max(eventIndex, 0); i < eventCount; ++i) {
        const int64_t pos = firstEventPos + int64_t(i) * kEventSize;
        TEffEvent e;
        if (!ReadAt(slot, pos, &e, kEventSize))
            break;
        if (e.StartFrame < rangeFirst || e.StartFrame > rangeEnd)
            continue;
        if (found < 0) {
            found = i;
            burstFrame = e.StartFrame;
            burstPos = pos;
            burstSize = 1;
        } else if (e.StartFrame == burstFrame) {
            ++burstSize;
        } else {
            break;
        }
    }
    if (found < 0)
        return false;
    // Moves past the skipped events, so they are not searched again.
    eventIndex = found;
    return true;
}

bool TScriptPlayer::ReadNextEvent()
{
    if (eventIndex >= eventCount || burstIndex >= burstSize)
        return false;
    const TSlot& slot = slots_[size_t(playSlot)];
    if (!ReadAt(slot, burstPos + int64_t(burstIndex) * kEventSize, &event, kEventSize))
        return false;
    // Two counters advance together: burstIndex ends the burst, and eventIndex leaves the next
    // LocateEventBurst just behind it.
    ++burstIndex;
    ++eventIndex;
    return true;
}

void TScriptPlayer::MapScriptCoords(int32_t width, int32_t height, int32_t left, int32_t top)
{
    const TCanvas* canvas = engine ? engine->canvas : nullptr;
    // Needs a picture on the canvas and valid recorded sizes above 0, which also keeps the
    // divisions below defined. Otherwise the mapping is the identity: no offsets and scale 1.
    if (canvas && canvas->source && picture.recWidth > 0 && picture.recHeight > 0 && picture.sizeMark > 0) {
        int32_t w = picture.recWidth, h = picture.recHeight;
        int32_t l = picture.recLeft, t = picture.recTop;
        // The alternative size replaces the recorded area and starts at 0, 0.
        if (picture.displayFlag && picture.altMode < 11 && picture.altWidth > 0 && picture.altHeight > 0) {
            w = picture.altWidth;
            h = picture.altHeight;
            l = t = 0;
        }
        recLeft = l;
        recTop = t;
        areaLeft = left;
        areaTop = top;
        scaleX = float(width) / float(w);
        scaleY = float(height) / float(h);
        // Sizes need one factor, and the larger is taken: 400 by 300 mapped to 800 by 450 gives 2
        // and 1.5, so 2.
        scaleSize = std::max(scaleX, scaleY);
        return;
    }
    recLeft = recTop = areaLeft = areaTop = 0;
    scaleX = scaleY = scaleSize = 1.0f;
}

void TScriptPlayer::ApplyWanderState()
{
    TCanvas* canvas = engine ? engine->canvas : nullptr;
    if (view.tilingOn && canvas && canvas->source) {
        TCanvasGeom& g = canvas->Geom();
        trackLeft = g.picLeft;
        trackTop = g.picTop;
        if (picture.sizeMark >= 0) {
            trackRecLeft = picture.recLeft;
            trackRecTop = picture.recTop;
            // Tile sizes stay within the frame: a hostile size never asks for a huge tile picture.
            const int32_t maxW = std::max(g.spaceWidth, 1), maxH = std::max(g.spaceHeight, 1);
            // A recorded width of 0 would divide by zero, so the scale is 1 and the horizontal
            // geometry stays as it is. With 400 recorded and 800 now, the scale is 2 and a tile of
            // 60 becomes 120, limited by the frame width.
            if (picture.recWidth != 0) {
                trackScaleX = float(g.picWidth) / float(picture.recWidth);
                g.centreLeft = trackLeft + RoundAway(float(view.imageOffsetX - picture.recLeft) * trackScaleX);
                g.centreWidth = std::clamp(TruncHalfUp(float(view.tileWidth) * trackScaleX), 1, maxW);
                g.shiftX = RoundAway(float(view.tileOffsetX) * trackScaleX);
            } else {
                trackScaleX = 1.0f;
            }
            if (picture.recHeight != 0) {
                trackScaleY = float(g.picHeight) / float(picture.recHeight);
                g.centreTop = trackTop + RoundAway(float(view.imageOffsetY - picture.recTop) * trackScaleY);
                g.centreHeight = std::clamp(TruncHalfUp(float(view.tileHeight) * trackScaleY), 1, maxH);
                g.shiftY = RoundAway(float(view.tileOffsetY) * trackScaleY);
            } else {
                trackScaleY = 1.0f;
            }
            g.centreComputed = 1;
            g.viewValues[2] = view.viewValue;
            g.viewValues[1] = view.rotationAux;
            canvas->dirty = 1;
            canvas->geometryRebuilt = 1;
            return;
        }
        // With the recorded origin equal to the current one and scale 1, StepTrack's mapping
        // returns each offset unchanged.
        trackRecLeft = trackLeft;
        trackRecTop = trackTop;
    } else {
        // A negative left tells StepTrack to use the records as they are.
        trackLeft = -1;
    }
    trackScaleX = trackScaleY = 1.0f;
}
