// What the image reader fuzz targets share: a private folder for the input file, an image
// utility object whose settings live in that folder too, and a load that exercises both the
// full-size read with every kind of metadata and the reduced read without any.
#pragma once

#include "engine/dib.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "memory_folder.h"
#include "platform/parallel_rows.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace reader_fuzz {

// Large enough for every seed, small enough that an input claiming a huge picture costs a few
// milliseconds; a campaign may run a target at the program's own limit through the environment.
inline int64_t PixelLimitForRun()
{
    constexpr int64_t kFastLimit = int64_t(1) << 16;
    const char* text = std::getenv("QUORIL_FUZZ_PIXEL_LIMIT");
    const long long limit = text ? std::atoll(text) : 0;
    return limit > 0 ? int64_t(limit) : kFastLimit;
}

class TFuzzLoader {
public:
    TFuzzLoader() : dir_(fuzz_folder::MakeTemporaryFolder())
    {
        QStandardPaths::setTestModeEnabled(true);
        for (auto scope : {QSettings::SystemScope, QSettings::UserScope}) {
            QSettings::setPath(QSettings::NativeFormat, scope, dir_.path());
            QSettings::setPath(QSettings::IniFormat, scope, dir_.path());
        }
        util_ = new BrxImgUt::TImgUtil("Brindlex\\QuorilFuzz");
        util_->SetPixelLimit(PixelLimitForRun());
    }

    void Load(const uint8_t* data, size_t size, const char* extension)
    {
        const std::string path = dir_.filePath(QStringLiteral("input")).toStdString() + extension;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        }
        // One thread: a campaign runs a target on every core already, and a decoder's own threads
        // would cost more to start than a small input takes to decode.
        platform::TRowThreadLimit oneThread(1);
        TDib* image = nullptr;
        util_->metaOff = 0;
        util_->wantIptc = util_->wantXmp = util_->wantExif = util_->wantComment = 1;
        util_->LoadImageFile(image, path, 0, 0, false);
        util_->metaOff = 1;
        util_->wantIptc = util_->wantXmp = util_->wantExif = util_->wantComment = 0;
        util_->LoadImageFile(image, path, 64, 48, false);
        delete image;
    }

private:
    QTemporaryDir dir_;
    BrxImgUt::TImgUtil* util_;  // kept for the whole run; its settings stay in dir_
};

inline void LoadAs(const uint8_t* data, size_t size, const char* extension)
{
    static TFuzzLoader loader;
    loader.Load(data, size, extension);
}

}  // namespace reader_fuzz
