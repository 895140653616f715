// TSvImgDlg: the save-image dialog. Besides the file it lets the user choose the default image
// format (the picture's own or a fixed one), the JPEG quality, the TIFF compression and, with
// the script group, whether and where a remake script is saved. The choices are kept in ImgOpts
// and written when the dialog object goes, also after a cancel (the format only after a save).
#pragma once

#include "widgets/file_dialogs.h"

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace BrxImgUt {

class TSvImgDlg : public TOpSvDlg {
public:
    TSvImgDlg(QWidget* owner, TImgUtil* util, bool withScript, TModalRunner runner = RunModal);
    ~TSvImgDlg() override;

    // kind as in TOpImgDlg::Run; `defaultExt` is added to a name typed without one;
    // `pictureExt` is the extension of the picture's own format ("jpg" when empty). A file or
    // folder of 260 bytes or more gets a second dialog with the bare name and no folder when
    // the first returns nothing.
    bool Run(std::string& file, const std::string& title, const std::string& folder, char kind,
             const std::string& defaultExt, const std::string& pictureExt);

    void OnInitDone() override;
    void OnCommand(int id) override;

    static constexpr int kOrigFormatId = 71;
    static constexpr int kFixedFormatId = 72;
    static constexpr int kFormatListId = 73;
    static constexpr int kQualityId = 61;
    static constexpr int kCompressionId = 51;
    static constexpr int kScriptId = 101;
    static constexpr int kLocationId = 104;

    bool withScript;
    uint8_t fixedFormat;
    int32_t quality;
    int32_t compression;
    uint8_t saveScript;
    uint8_t location;
    std::string format;      // the chosen default format, an extension without the dot
    std::string defaultExt;  // the extension in force for a name typed without one
    std::string pictureExt;
    bool accepted = false;

private:
    QWidget* MakePanel();
    void FollowFormat();

    QRadioButton* origBox_ = nullptr;
    QRadioButton* fixedBox_ = nullptr;
    QComboBox* formatList_ = nullptr;
    QLineEdit* qualityEdit_ = nullptr;
    QComboBox* compressionList_ = nullptr;
    QCheckBox* scriptBox_ = nullptr;
    QComboBox* locationList_ = nullptr;
};

}  // namespace BrxImgUt
