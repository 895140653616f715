/*
 * Runs the save dialog for pictures with an added panel for format, JPEG quality, TIFF compression
 * and, when asked for, the remake script. The constructor copies the options into members,
 * OnInitDone loads the members into the controls, and OnCommand writes user changes back to the
 * members. FollowFormat then keeps the dialog's default suffix and the typed name in step with the
 * format choice. Nothing reaches the shared options in util until the destructor compares and
 * saves them, so util has to outlive the object.
 */
#include "widgets/sv_img_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <cstring>

#include "imgutil/img_util.h"
#include "widgets/ui_scale.h"

namespace BrxImgUt {

namespace {

// The position of a row in the table is also its index in the combo box, so CompressionRow and
// OnCommand depend on MakePanel adding the rows in table order.
struct TCompressionRow {
    const char* name;
    int32_t code;
};
// The rows of the TIFF compression list; a code not listed shows as "None".
constexpr TCompressionRow kCompressions[] = {
    {"None", 1}, {"Deflate", 32946}, {"JPEG", 7}, {"Packbits", 32773}, {"PixarLog", 32909}, {"LZW", 5},
};
// The index of a row is the value stored as the script location, so reordering the rows changes
// what saved options mean.
constexpr const char* kLocations[] = {"Save With Image", "Prompt For Name", "In Remake Directory"};
constexpr int kMaxQuality = 100;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string WithoutDot(std::string ext)
{
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    return ext;
}

bool SameNoCase(const std::string& a, const std::string& b) { return FromUtf8(a).compare(FromUtf8(b), Qt::CaseInsensitive) == 0; }

// Code 5 gives row 5 and code 7 gives row 2.
int CompressionRow(int32_t code)
{
    for (size_t i = 0; i < std::size(kCompressions); ++i) {
        if (kCompressions[i].code == code)
            return int(i);
    }
    return 0;
}

// Returns the widget so that creating, naming and placing it fit in one expression.
template <typename T>
T* Placed(const QFont& uiFont, T* widget, const char* name, const QRect& rect)
{
    widget->setObjectName(QLatin1String(name));
    widget->setFont(uiFont);
    widget->setGeometry(rect);
    return widget;
}

QLabel* Label(const QFont& uiFont, QWidget* panel, const char* text, const QRect& rect, bool centred)
{
    auto* label = Placed(uiFont, new QLabel(QLatin1String(text), panel), "", rect);
    label->setAlignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    return label;
}

}  // namespace

TSvImgDlg::TSvImgDlg(QWidget* owner, TImgUtil* util, bool withScript, TModalRunner runner)
    : TOpSvDlg(owner, util, std::move(runner)), withScript(withScript),
      fixedFormat(util->ImgOpts.useFixedFormat), quality(util->ImgOpts.jpegQuality),
      compression(util->ImgOpts.tiffCompression), saveScript(util->ImgOpts.saveRemakeScript),
      location(util->ImgOpts.scriptLocation), format(util->saveExt)
{
}

// The format is stored only after a save was accepted, while the other choices are stored even
// after a cancel. The options are written once, and only when a value differs from what util
// holds.
TSvImgDlg::~TSvImgDlg()
{
    TImgOptsRec& opts = util->ImgOpts;
    bool changed = false;
    if (accepted && format != util->saveExt) {
        util->saveExt = format;
        // The field has a fixed size: it is zeroed first so that no end of a longer old extension
        // remains, and the copy is cut to its size.
        std::memset(opts.defaultExt, 0, sizeof opts.defaultExt);
        std::memcpy(opts.defaultExt, format.data(), std::min(format.size(), sizeof opts.defaultExt));
        changed = true;
    }
    const bool choicesChanged = opts.useFixedFormat != fixedFormat || opts.jpegQuality != quality
                         || opts.tiffCompression != compression || opts.saveRemakeScript != saveScript
                         || opts.scriptLocation != location;
    if (choicesChanged) {
        opts.useFixedFormat = fixedFormat;
        opts.jpegQuality = quality;
        opts.tiffCompression = compression;
        opts.saveRemakeScript = saveScript;
        opts.scriptLocation = location;
        changed = true;
    }
    if (changed) {
        util->optsChanged = 1;
        util->SaveImgOpts();
    }
}

// Builds the controls for one dialog and leaves their values to OnInitDone. Without the script
// part the panel is narrower and scriptBox_ and locationList_ are not created, so code that
// touches them has to test withScript.
QWidget* TSvImgDlg::MakePanel()
{
    const int width = withScript ? 300 : 228;
    QWidget* panel = GreyPanel(TemplateRect(uiFont, 0, 0, width, 61).size());
    auto* group = Placed(uiFont, new QGroupBox(QStringLiteral("Default Image Format"), panel), "formatGroup",
                         TemplateRect(uiFont, 8, 4, 107, 51));
    // The buttons and the list are siblings of the group box, not its children, so the box goes to
    // the back to stay behind them.
    group->lower();
    origBox_ = Placed(uiFont, new QRadioButton(QStringLiteral("Use Orig Image Format"), panel), "origFormat",
                      TemplateRect(uiFont, 18, 21, 87, 10));
    fixedBox_ = Placed(uiFont, new QRadioButton(QStringLiteral("Use Format"), panel), "fixedFormat",
                       TemplateRect(uiFont, 18, 37, 50, 10));
    // Each button starts its own group: the dialog ticks the other one off itself.
    origBox_->setAutoExclusive(false);
    fixedBox_->setAutoExclusive(false);
    formatList_ = Placed(uiFont, new QComboBox(panel), "formatList", TemplateRect(uiFont, 69, 35, 33, 12));
    for (const std::string& ext : util->imageExts)
        formatList_->addItem(FromUtf8(WithoutDot(ext)));
    if (withScript) {
        Label(uiFont, panel, "JPEG Quality", TemplateRect(uiFont, 124, 9, 42, 9), false);
        Label(uiFont, panel, "(1 - 100)", TemplateRect(uiFont, 131, 17, 28, 9), true);
        qualityEdit_ = Placed(uiFont, new QLineEdit(panel), "quality", TemplateRect(uiFont, 168, 12, 22, 12));
        Label(uiFont, panel, "TIFF Compression", TemplateRect(uiFont, 126, 30, 60, 9), true);
        compressionList_ = Placed(uiFont, new QComboBox(panel), "compression", TemplateRect(uiFont, 124, 39, 66, 12));
        auto* scriptGroup = Placed(uiFont, new QGroupBox(QStringLiteral("Quoril Script"), panel), "scriptGroup",
                                   TemplateRect(uiFont, 199, 4, 93, 51));
        scriptGroup->lower();
        scriptBox_ = Placed(uiFont, new QCheckBox(QStringLiteral("Save Remake Script"), panel), "saveScript",
                            TemplateRect(uiFont, 207, 16, 78, 10));
        Label(uiFont, panel, "Script Name/Location", TemplateRect(uiFont, 204, 29, 84, 9), true);
        locationList_ = Placed(uiFont, new QComboBox(panel), "scriptLocation", TemplateRect(uiFont, 204, 38, 84, 12));
        for (const char* row : kLocations)
            locationList_->addItem(QLatin1String(row));
    } else {
        Label(uiFont, panel, "JPEG Quality (1 - 100)", TemplateRect(uiFont, 124, 12, 71, 10), false);
        qualityEdit_ = Placed(uiFont, new QLineEdit(panel), "quality", TemplateRect(uiFont, 198, 10, 22, 12));
        Label(uiFont, panel, "TIFF Compression Type", TemplateRect(uiFont, 133, 29, 77, 10), false);
        compressionList_ = Placed(uiFont, new QComboBox(panel), "compression", TemplateRect(uiFont, 124, 38, 96, 12));
    }
    qualityEdit_->setMaxLength(3);
    for (const TCompressionRow& row : kCompressions)
        compressionList_->addItem(QLatin1String(row.name));

    // These signals come from user actions only. Setting the controls from code, as OnInitDone and
    // OnCommand do, does not raise them, so the handlers cannot set each other off.
    QObject::connect(origBox_, &QRadioButton::clicked, panel, [this] { OnCommand(kOrigFormatId); });
    QObject::connect(fixedBox_, &QRadioButton::clicked, panel, [this] { OnCommand(kFixedFormatId); });
    QObject::connect(formatList_, &QComboBox::activated, panel, [this] { OnCommand(kFormatListId); });
    QObject::connect(qualityEdit_, &QLineEdit::textEdited, panel, [this] { OnCommand(kQualityId); });
    QObject::connect(compressionList_, &QComboBox::activated, panel, [this] { OnCommand(kCompressionId); });
    if (withScript) {
        QObject::connect(scriptBox_, &QCheckBox::clicked, panel, [this] { OnCommand(kScriptId); });
        QObject::connect(locationList_, &QComboBox::activated, panel, [this] { OnCommand(kLocationId); });
    }
    return panel;
}

bool TSvImgDlg::Run(std::string& file, const std::string& title, const std::string& folder, char kind,
                    const std::string& defaultExtension, const std::string& pictureExtension)
{
    constexpr size_t kLongPath = 260;
    defaultExt = WithoutDot(defaultExtension);
    pictureExt = pictureExtension.empty() ? std::string("jpg") : WithoutDot(pictureExtension);
    const QString filter = kind == 'b'   ? DialogFilter(util->allFilter, util->allPatterns)
                           : kind == 'v' ? DialogFilter(util->videoFilter, util->videoPatterns)
                                         : DialogFilter(util->imageFilter, util->imagePatterns);
    int attempts = (file.size() >= kLongPath || folder.size() >= kLongPath) ? 2 : 1;
    std::string initialFolder = folder;
    while (attempts-- > 0) {
        QFileDialog dlg(owner, FromUtf8(title), FromUtf8(initialFolder));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setDefaultSuffix(FromUtf8(defaultExt));
        Prepare(dlg, file, filter);
        // Each round has its own dialog, so it needs a new panel.
        const int result = Show(dlg, MakePanel());
        // These point into the panel of a dialog that is about to go. The null formatList_ also
        // makes OnCommand return early once the dialog is over.
        origBox_ = fixedBox_ = nullptr;
        formatList_ = compressionList_ = locationList_ = nullptr;
        qualityEdit_ = nullptr;
        scriptBox_ = nullptr;
        const QStringList chosen = dlg.selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty()) {
            file = chosen.first().toStdString();
            // Lets the destructor store the chosen format.
            accepted = true;
            return true;
        }
        // A long path may be what kept the dialog from opening: try once with the name alone.
        file = QFileInfo(FromUtf8(file)).fileName().toStdString();
        initialFolder.clear();
    }
    return false;
}

void TSvImgDlg::OnInitDone()
{
    TOpSvDlg::OnInitDone();
    origBox_->setChecked(fixedFormat == 0);
    fixedBox_->setChecked(fixedFormat == 1);
    // The match ignores case. An extension that is not in the list gives -1 and shows the first
    // row; format itself keeps its value until the user picks a row.
    const int formatRow = formatList_->findText(FromUtf8(format), Qt::MatchFixedString);
    formatList_->setCurrentIndex(std::max(formatRow, 0));
    qualityEdit_->setText(QString::number(quality));
    // A code outside the table shows as "None" but stays in compression, and so in the options,
    // until a row is chosen.
    compressionList_->setCurrentIndex(CompressionRow(compression));
    if (withScript) {
        scriptBox_->setChecked(saveScript != 0);
        // A stored value past the last row shows the first.
        locationList_->setCurrentIndex(location < std::size(kLocations) ? location : 0);
    }
    if (child != nullptr)
        child->repaint();
}

void TSvImgDlg::OnCommand(int id)
{
    if (formatList_ == nullptr)
        return;
    switch (id) {
    case kCompressionId:
        compression = kCompressions[std::clamp(compressionList_->currentIndex(), 0, int(std::size(kCompressions)) - 1)].code;
        return;
    case kQualityId: {
        bool number = false;
        const int value = qualityEdit_->text().left(3).toInt(&number);
        // Entries outside 1 to 100, or not a number, leave the last good value: typing 250 passes
        // through 2 and 25 and ends with 25 stored.
        if (number && value >= 1 && value <= kMaxQuality)
            quality = value;
        return;
    }
    case kScriptId: saveScript = scriptBox_->isChecked() ? 1 : 0; return;
    case kLocationId: location = uint8_t(std::max(locationList_->currentIndex(), 0)); return;
    case kOrigFormatId:
        // A non-exclusive radio button toggles when clicked, so a click on the ticked one would
        // untick it. Both states are therefore set here, and one button stays ticked.
        fixedFormat = 0;
        fixedBox_->setChecked(false);
        origBox_->setChecked(true);
        break;
    case kFixedFormatId:
        fixedFormat = 1;
        origBox_->setChecked(false);
        fixedBox_->setChecked(true);
        break;
    // Picking a format does not tick "Use Format"; FollowFormat uses the pick only while
    // fixedFormat is set.
    case kFormatListId: format = formatList_->currentText().toStdString(); break;
    default: return;
    }
    FollowFormat();
}

// The extension in force follows the format choice; a name already typed takes it.
void TSvImgDlg::FollowFormat()
{
    const std::string ext = fixedFormat != 0 ? format : pictureExt;
    // With no change of extension the typed name is left alone, even when its ending differs.
    if (ext.empty() || SameNoCase(ext, defaultExt) || dialog == nullptr)
        return;
    defaultExt = ext;
    dialog->setDefaultSuffix(FromUtf8(ext));
    // This is the object name of the name box in Qt's own dialog; the desktop's dialog would have
    // no such child.
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (nameEdit == nullptr || nameEdit->text().isEmpty())
        return;
    const QString typed = nameEdit->text();
    const int dot = typed.lastIndexOf(QLatin1Char('.'));
    const int slash = typed.lastIndexOf(QLatin1Char('/'));
    // A dot counts only after the last slash. With "png", "shot.v2.jpg" becomes "shot.v2.png", and
    // "/a.b/shot", with its dot at 2 and last slash at 4, becomes "/a.b/shot.png".
    const QString stem = dot > slash ? typed.left(dot) : typed;
    nameEdit->setText(stem + QLatin1Char('.') + FromUtf8(ext));
}

}  // namespace BrxImgUt
