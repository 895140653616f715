// TFileDialogs: how the program's windows ask for files, folders and fonts. The windows hold
// one of these (the real dialogs by default) so that tests can answer in place of the user.
#pragma once

#include <QFont>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace BrxImgUt {

class TImgUtil;

struct TFontChoice {
    std::string face;
    int16_t points = 10;
    int16_t weight = 400;
    uint8_t italic = 0;
    uint8_t charset = 0;
};

class TFileDialogs {
public:
    virtual ~TFileDialogs() = default;

    // Each returns false on cancel and leaves its in-out arguments unchanged then. After a
    // selection of two or more files `fileList` holds them all and `file` the last; after one,
    // `fileList` is empty and `file` holds it.
    // Pictures ('i'), videos ('v') or both ('b'), with the preview.
    virtual bool OpenImages(QWidget* owner, TImgUtil* util, std::string& file,
                            std::vector<std::string>& fileList, const std::string& title,
                            const std::string& folder, char kind, bool multiple) = 0;
    // Files of a filter: a name and ";"-separated patterns.
    virtual bool OpenFiles(QWidget* owner, TImgUtil* util, std::string& file,
                           std::vector<std::string>& fileList, const std::string& title,
                           const std::string& folder, const std::string& filterName,
                           const std::string& patterns, bool multiple) = 0;
    virtual bool SaveFile(QWidget* owner, TImgUtil* util, std::string& file,
                          const std::string& title, const std::string& folder,
                          const std::string& filterName, const std::string& patterns,
                          const std::string& defaultExt) = 0;
    // A folder; the empty folder when the user cleared the selection.
    virtual bool SelectDir(QWidget* owner, TImgUtil* util, std::string& folder,
                           const std::string& title, bool showCheck, bool* includeSubDirs) = 0;
    virtual bool ChooseFont(QWidget* owner, TFontChoice& font, uint32_t flags) = 0;
};

// The program's own dialogs, shown modally.
class TQtFileDialogs final : public TFileDialogs {
public:
    // The dialogs' added panels use `uiFont`, the UI font of the owner's look.
    explicit TQtFileDialogs(const QFont& uiFont) : uiFont_(uiFont) {}

    bool OpenImages(QWidget* owner, TImgUtil* util, std::string& file,
                    std::vector<std::string>& fileList, const std::string& title,
                    const std::string& folder, char kind, bool multiple) override;
    bool OpenFiles(QWidget* owner, TImgUtil* util, std::string& file,
                   std::vector<std::string>& fileList, const std::string& title,
                   const std::string& folder, const std::string& filterName,
                   const std::string& patterns, bool multiple) override;
    bool SaveFile(QWidget* owner, TImgUtil* util, std::string& file, const std::string& title,
                  const std::string& folder, const std::string& filterName,
                  const std::string& patterns, const std::string& defaultExt) override;
    bool SelectDir(QWidget* owner, TImgUtil* util, std::string& folder, const std::string& title,
                   bool showCheck, bool* includeSubDirs) override;
    bool ChooseFont(QWidget* owner, TFontChoice& font, uint32_t flags) override;

private:
    QFont uiFont_;
};

}  // namespace BrxImgUt
