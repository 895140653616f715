#include "widgets/file_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QGridLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTreeView>
#include <algorithm>
#include <limits>
#include <tuple>

#include "engine/dib.h"
#include "imgutil/img_util.h"
#include "platform/data_folders.h"
#include "widgets/bx_common.h"
#include "widgets/img_box.h"
#include "widgets/ui_scale.h"

namespace BrxImgUt {

namespace {

constexpr TColourRef kControlGrey = 0x999999;
constexpr int kDefaultPoints = 10;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The black preview of the open-image dialog, framed.
class TPreviewArea : public QFrame {
public:
    explicit TPreviewArea(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("previewArea"));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
    void SetPicture(const QImage& picture)
    {
        picture_ = picture;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(contentsRect(), Qt::black);
        if (!picture_.isNull())
            painter.drawImage(contentsRect().topLeft(), picture_);
        painter.end();
        QFrame::paintEvent(event);
    }

private:
    QImage picture_;
};

QLabel* PlainLabel(const QFont& uiFont, QWidget* parent, const QString& name, const QRect& rect)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(uiFont);
    label->setGeometry(rect);
    return label;
}

bool IsInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// ---- the room of the detail view's columns and of the file-type list --------------------------

// The detail view's columns as QFileSystemModel numbers them.
enum TDetailColumn { kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3 };

int WidestText(const QFontMetrics& metrics, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

// The sizes as the file model writes them: the longest of each unit.
QStringList SizeSamples()
{
    const QLocale locale = QLocale::system();
    QStringList samples;
    qint64 unit = 1;
    for (int step = 0; step < 5; ++step, unit *= 1024)
        samples << locale.formattedDataSize(1023 * unit + (unit - 1) * 1013 / 1024);
    return samples;
}

// Modification times as the file model writes them: every month, a morning and an evening.
QStringList DateSamples()
{
    const QLocale locale = QLocale::system();
    QStringList samples;
    for (int month = 1; month <= 12; ++month)
        for (int hour : {8, 20})
            samples << locale.toString(QDateTime(QDate(2028, month, 28), QTime(hour, 58, 58)), QLocale::ShortFormat);
    return samples;
}

QTreeView* DetailView(const QFileDialog& dialog) { return dialog.findChild<QTreeView*>(QStringLiteral("treeView")); }

// The widest text of `column` in the rows first..last of the folder the view shows: the texts
// the file model gives them (a file's type is the one the framework's file types name).
int WidestShown(const QTreeView& view, int column, int first, int last)
{
    const QAbstractItemModel* model = view.model();
    if (model == nullptr)
        return 0;
    const QModelIndex root = view.rootIndex();
    const QFontMetrics metrics(view.font());
    QSet<QString> measured;
    int widest = 0;
    for (int row = std::max(0, first); row <= last && row < model->rowCount(root); ++row) {
        if (view.isRowHidden(row, root))
            continue;
        const QString text = model->index(row, column, root).data().toString();
        if (!measured.contains(text)) {
            measured.insert(text);
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
    }
    return widest;
}

// What an item's text needs besides its own width: a focus frame's margin and a pixel on
// either side, and a character to spare.
int CellRoom(const QTreeView& view)
{
    return 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) +
           QFontMetrics(view.font()).averageCharWidth();
}

// What a header section needs for its label, with room for the sort arrow.
int HeaderNeed(const QHeaderView& header, int column)
{
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.section = column;
    option.text = header.model() ? header.model()->headerData(column, Qt::Horizontal).toString() : QString();
    option.sortIndicator = QStyleOptionHeader::SortDown;
    return header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header).width();
}

// The pixels `view` lacks to show all of its columns side by side.
int LackingWidth(const QTreeView& view)
{
    const QHeaderView& header = *view.header();
    int total = 0;
    for (int column = 0; column < header.count(); ++column)
        if (!header.isSectionHidden(column))
            total += header.sectionSize(column);
    const int shown = view.width() - 2 * view.frameWidth() -
                      view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    return std::max(0, total - shown);
}

// Widens `column` of the detail view to `textWidth` and its header.
void WidenColumn(QTreeView& view, int column, int textWidth)
{
    QHeaderView& header = *view.header();
    const int need = std::max(textWidth + CellRoom(view), HeaderNeed(header, column));
    if (header.sectionSize(column) < need)
        header.resizeSection(column, need);
}

// Widens the Size and Date Modified columns to the longest texts they can show and the Type
// column to the types of the files shown so far; returns the pixels the view then lacks to
// show all of its columns.
int FitDetailColumns(QFileDialog& dialog)
{
    QTreeView* view = DetailView(dialog);
    if (view == nullptr)
        return 0;
    const QFontMetrics metrics(view->font());
    WidenColumn(*view, kSizeColumn, WidestText(metrics, SizeSamples()));
    WidenColumn(*view, kTypeColumn, WidestShown(*view, kTypeColumn, 0, std::numeric_limits<int>::max()));
    WidenColumn(*view, kDateColumn, WidestText(metrics, DateSamples()));
    return LackingWidth(*view);
}

// Where the dialog cannot grow enough, the Name column gives up `lacking` pixels, keeping a
// score of characters: the other columns are short, a long name shows its start.
void ShrinkNameColumn(QFileDialog& dialog, int lacking)
{
    QTreeView* view = DetailView(dialog);
    if (view == nullptr || lacking <= 0)
        return;
    constexpr int kNameChars = 20;
    QHeaderView& header = *view->header();
    const int least = kNameChars * QFontMetrics(view->font()).averageCharWidth();
    const int name = header.sectionSize(kNameColumn);
    const int narrower = std::max(least, name - lacking);
    if (narrower < name)
        header.resizeSection(kNameColumn, narrower);
}

// Makes the file-type list at least as wide as its widest filter.
void FitFileTypes(QFileDialog& dialog)
{
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types == nullptr || types->count() == 0)
        return;
    QStringList texts;
    for (int i = 0; i < types->count(); ++i)
        texts << types->itemText(i);
    QStyleOptionComboBox option;
    option.initFrom(types);
    option.frame = types->hasFrame();
    const QSize text(WidestText(types->fontMetrics(), texts) + types->fontMetrics().averageCharWidth(),
                     types->fontMetrics().height());
    const int need = types->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, types).width();
    types->setMinimumWidth(std::max(types->minimumWidth(), need));
}

// Grows the dialog by what its view lacks, as far as its screen lets it; the Name column gives
// up what the screen does not give.
void GrowForColumns(QFileDialog& dialog, int lacking)
{
    int width = std::max(dialog.width() + lacking, dialog.minimumSizeHint().width());
    if (const QScreen* screen = dialog.screen())
        width = std::max(dialog.width(), std::min(width, screen->availableGeometry().width()));
    ShrinkNameColumn(dialog, lacking - (width - dialog.width()));
    if (width > dialog.width())
        dialog.resize(width, dialog.height());
}

// Keeps a shown dialog that grew centred where it was and on its screen.
void KeepCentre(QWidget& dialog, int centreX)
{
    QRect placed = dialog.frameGeometry();
    placed.moveLeft(centreX - placed.width() / 2);
    if (const QScreen* screen = dialog.screen()) {
        const QRect desk = screen->availableGeometry();
        placed.moveLeft(std::max(desk.left(), std::min(placed.left(), desk.right() + 1 - placed.width())));
    }
    dialog.move(placed.topLeft());
}

// Gives the dialog's texts their room once it is shown, when its parts are laid out, before it
// reaches the screen, centred over its owner. The file model lists a folder after that, on a
// thread of its own: the Type column then widens to the types of the files as they come, in
// the folder shown first and in every folder the dialog shows next, however it got there, and
// the dialog grows with it.
class TRoomForTexts : public QObject {
public:
    TRoomForTexts(QFileDialog& dialog, QWidget* owner) : QObject(&dialog), dialog_(dialog), owner_(owner)
    {
        dialog.installEventFilter(this);
        QTreeView* view = DetailView(dialog);
        if (view == nullptr || view->model() == nullptr)
            return;
        const QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this, view](const QModelIndex& parent, int first, int last) {
                    if (parent == view->rootIndex())
                        FitTypes(first, last);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this, view](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    if (topLeft.parent() == view->rootIndex() && topLeft.column() <= kTypeColumn &&
                        bottomRight.column() >= kTypeColumn)
                        FitTypes(topLeft.row(), bottomRight.row());
                });
        // The dialog enters a folder by many ways (a double click, a typed path, Back, the
        // sidebar, a folder set from code) and names few of them; the model hears of all. It
        // has often listed the folder already (for the completion of a typed path), so no rows
        // or types come afterwards. It tells before the view shows the folder: fit after that.
        if (const auto* files = qobject_cast<const QFileSystemModel*>(model))
            connect(files, &QFileSystemModel::rootPathChanged, this,
                    [this] { FitTypes(0, std::numeric_limits<int>::max()); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &dialog_ && event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            GiveFileDialogRoom(dialog_);
            CentreOver(&dialog_, owner_);
        }
        return false;
    }

private:
    void FitTypes(int first, int last)
    {
        QTreeView* view = DetailView(dialog_);
        if (!shown_ || view == nullptr)
            return;
        const int widest = WidestShown(*view, kTypeColumn, first, last);
        const int before = view->header()->sectionSize(kTypeColumn);
        WidenColumn(*view, kTypeColumn, widest);
        if (view->header()->sectionSize(kTypeColumn) == before)
            return;
        const int centreX = dialog_.frameGeometry().center().x();
        const int width = dialog_.width();
        GrowForColumns(dialog_, LackingWidth(*view));
        if (dialog_.width() != width)
            KeepCentre(dialog_, centreX);
    }

    QFileDialog& dialog_;
    QWidget* owner_;
    bool shown_ = false;
};

}  // namespace

int RunModal(QDialog& dialog) { return dialog.exec(); }

std::string DialogStartFolder(const std::string& folder, const std::string& fallback, const std::string& home)
{
    const QString homePath = QDir::cleanPath(QFileInfo(FromUtf8(home)).absoluteFilePath());
    if (!folder.empty()) {
        const QFileInfo asked(FromUtf8(folder));
        if (asked.isDir())
            return QDir::cleanPath(asked.absoluteFilePath()).toStdString();
        if (asked.exists())
            return QDir::cleanPath(asked.absolutePath()).toStdString();
        QString path = QDir::cleanPath(asked.absoluteFilePath());
        if (IsInside(path, homePath)) {
            while (path != homePath) {
                path = QDir::cleanPath(QFileInfo(path).absolutePath());
                if (QFileInfo(path).isDir())
                    return path.toStdString();
            }
        }
    }
    if (!fallback.empty() && QFileInfo(FromUtf8(fallback)).isDir())
        return QDir::cleanPath(QFileInfo(FromUtf8(fallback)).absoluteFilePath()).toStdString();
    return homePath.toStdString();
}

QString PreselectedFile(const std::string& file)
{
    const QFileInfo info(FromUtf8(file));
    if (info.isAbsolute() && !QFileInfo(info.absolutePath()).isDir())
        return info.fileName();
    return FromUtf8(file);
}

void GiveFileDialogRoom(QFileDialog& dialog)
{
    FitFileTypes(dialog);
    if (QLayout* layout = dialog.layout())
        layout->activate();
    GrowForColumns(dialog, FitDetailColumns(dialog));
}

void GiveRoomWhenShown(QFileDialog& dialog, QWidget* owner) { new TRoomForTexts(dialog, owner); }

// Dialog units as the system makes them: a quarter of the font's average character width
// across, an eighth of its height down; the UI font makes the templates grow with the UI size.
QRect TemplateRect(const QFont& uiFont, int x, int y, int w, int h)
{
    const QFontMetrics metrics(uiFont);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (alphabet / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QRect(x * baseX / 4, y * baseY / 8, w * baseX / 4, h * baseY / 8);
}

void AddPanelOnTop(QFileDialog& dlg, QWidget* panel)
{
    auto* grid = qobject_cast<QGridLayout*>(dlg.layout());
    if (grid == nullptr) {
        panel->setParent(&dlg);
        return;
    }
    std::vector<std::tuple<QLayoutItem*, int, int, int, int>> items;
    while (grid->count() > 0) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(0, &row, &column, &rows, &columns);
        items.emplace_back(grid->takeAt(0), row, column, rows, columns);
    }
    for (const auto& [item, row, column, rows, columns] : items)
        grid->addItem(item, row + 1, column, rows, columns);
    grid->addWidget(panel, 0, 0, 1, std::max(1, grid->columnCount()), Qt::AlignHCenter);
}

QWidget* GreyPanel(const QSize& size)
{
    auto* panel = new QFrame();
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, ToQColor(kControlGrey));
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Button, ToQColor(kControlGrey));
    pal.setColor(QPalette::ButtonText, Qt::black);
    panel->setPalette(pal);
    panel->setFixedSize(size);
    return panel;
}

QString DialogFilter(const std::string& name, const std::string& patterns)
{
    QStringList list = FromUtf8(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : list)
        pattern = pattern.trimmed();
    return FromUtf8(name) + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void TakeSelection(const QStringList& selected, std::string& file, std::vector<std::string>& fileList)
{
    fileList.clear();
    if (selected.isEmpty())
        return;
    if (selected.size() >= 2) {
        for (const QString& name : selected)
            fileList.push_back(name.toStdString());
    }
    file = selected.last().toStdString();
}

TOpSvDlg::TOpSvDlg(QWidget* owner, TImgUtil* util, TModalRunner runner)
    : uiFont(TUiLook().font), fallbackFolder(QDir::homePath().toStdString()), util(util), owner(owner),
      runner(std::move(runner))
{
}

TOpSvDlg::~TOpSvDlg() = default;

void TOpSvDlg::OnInitDone() { CentreOverOwner(); }
void TOpSvDlg::OnNotifyChange(int) {}
void TOpSvDlg::OnCommand(int) {}

QString TOpSvDlg::StartFolder(const std::string& folder) const
{
    return FromUtf8(DialogStartFolder(folder, fallbackFolder, QDir::homePath().toStdString()));
}

void TOpSvDlg::Prepare(QFileDialog& dlg, const std::string& file, const QString& filter)
{
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    dlg.setNameFilter(filter);
    if (!file.empty())
        dlg.selectFile(PreselectedFile(file));
}

void TOpSvDlg::CentreOverOwner()
{
    if (dialog != nullptr)
        dialog->adjustSize();
    CentreOver(dialog, owner);
}

int TOpSvDlg::Show(QFileDialog& dlg, QWidget* panel)
{
    dialog = &dlg;
    child = panel;
    if (panel != nullptr)
        AddPanelOnTop(dlg, panel);
    GiveRoomWhenShown(dlg, owner);
    QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, [this](const QString& current) {
        path = current.toStdString();
        OnNotifyChange(kNotifySelChange);
    });
    QObject::connect(&dlg, &QFileDialog::directoryEntered, &dlg, [this](const QString&) {
        path.clear();
        OnNotifyChange(kNotifyFolderChange);
    });
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [this](const QString&) {
        path.clear();
        OnNotifyChange(kNotifyTypeChange);
    });
    OnInitDone();
    const int result = runner(dlg);
    dlg.disconnect();
    dialog = nullptr;
    child = nullptr;
    return result;
}

TOpImgDlg::TOpImgDlg(QWidget* owner, TImgUtil* util, TModalRunner runner)
    : TOpSvDlg(owner, util, std::move(runner)), showPreview(util->ImgOpts.showPreview)
{
    fallbackFolder = platform::PicturesFolder();
    // The preview needs no metadata.
    util->metaOff = 1;
}

TOpImgDlg::~TOpImgDlg()
{
    delete previewImage;
    fileList.clear();
    util->metaOff = 0;
    if (showPreview != util->ImgOpts.showPreview) {
        util->ImgOpts.showPreview = showPreview;
        util->optsChanged = 1;
        util->SaveImgOpts();
    }
}

QWidget* TOpImgDlg::MakePanel()
{
    QWidget* panel = GreyPanel(TemplateRect(uiFont, 0, 0, 222, 92).size());
    area_ = new TPreviewArea(panel);
    area_->setGeometry(TemplateRect(uiFont, 3, 3, 122, 86));
    nameLine_ = PlainLabel(uiFont, panel, QStringLiteral("fileNameLine"), TemplateRect(uiFont, 126, 8, 94, 8));
    sizeLine_ = PlainLabel(uiFont, panel, QStringLiteral("sizeLine"), TemplateRect(uiFont, 126, 22, 94, 8));
    showBox_ = new QCheckBox(QStringLiteral("Show Preview"), panel);
    showBox_->setObjectName(QStringLiteral("showPreview"));
    showBox_->setFont(uiFont);
    showBox_->setGeometry(TemplateRect(uiFont, 143, 76, 62, 10));
    QObject::connect(showBox_, &QCheckBox::toggled, panel, [this](bool) { OnCommand(kShowPreviewId); });
    return panel;
}

bool TOpImgDlg::Run(std::string& file, const std::string& title, const std::string& folder,
                    char kind, bool multiple)
{
    multipleSelection = multiple;
    filterKind = kind;
    fileList.clear();
    const QString filter = kind == 'b'   ? DialogFilter(util->allFilter, util->allPatterns)
                           : kind == 'v' ? DialogFilter(util->videoFilter, util->videoPatterns)
                                         : DialogFilter(util->imageFilter, util->imagePatterns);
    QFileDialog dlg(owner, FromUtf8(title), StartFolder(folder));
    dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    Prepare(dlg, file, filter);
    QWidget* panel = MakePanel();
    const int result = Show(dlg, panel);
    area_ = nullptr;
    nameLine_ = sizeLine_ = nullptr;
    showBox_ = nullptr;
    if (result != QDialog::Accepted)
        return false;
    TakeSelection(dlg.selectedFiles(), file, fileList);
    return true;
}

void TOpImgDlg::OnInitDone()
{
    TOpSvDlg::OnInitDone();
    {
        const QSignalBlocker quiet(showBox_);
        showBox_->setChecked(showPreview != 0);
    }
    previewSize = area_->contentsRect().size();
    OnNotifyChange(kNotifyInit);
}

void TOpImgDlg::OnNotifyChange(int code)
{
    if (area_ == nullptr)
        return;
    if (code != kNotifyInit && code != kNotifySelChange)
        path.clear();
    preview_ = QImage(previewSize, QImage::Format_RGB32);
    preview_.fill(Qt::black);
    QString name, dimensions;
    if (showPreview != 0 && !path.empty() && FileExists(path)
        && util->LoadImageFile(previewImage, path, previewSize.width(), previewSize.height(), false)) {
        preview_ = FittedPicture(*previewImage, previewSize, 0x000000);
        name = QFileInfo(FromUtf8(path)).fileName();
        dimensions = QString::number(previewImage->srcWidth) + QStringLiteral(" x ")
                     + QString::number(previewImage->srcHeight);
    }
    delete previewImage;
    previewImage = nullptr;
    nameLine_->setText(name);
    sizeLine_->setText(dimensions);
    static_cast<TPreviewArea*>(area_)->SetPicture(preview_);
}

void TOpImgDlg::OnCommand(int id)
{
    // The preview follows at the next change of selection.
    if (id == kShowPreviewId && showBox_ != nullptr)
        showPreview = showBox_->isChecked() ? 1 : 0;
}

QString TOpImgDlg::NameLine() const { return nameLine_ != nullptr ? nameLine_->text() : QString(); }
QString TOpImgDlg::SizeLine() const { return sizeLine_ != nullptr ? sizeLine_->text() : QString(); }

TOpFileDlg::TOpFileDlg(QWidget* owner, TImgUtil* util, TModalRunner runner)
    : TOpSvDlg(owner, util, std::move(runner))
{
}

bool TOpFileDlg::Run(std::string& file, const std::string& title, const std::string& folder,
                     const std::string& filterName, const std::string& patterns, bool multiple)
{
    multipleSelection = multiple;
    fileList.clear();
    QFileDialog dlg(owner, FromUtf8(title), StartFolder(folder));
    dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    Prepare(dlg, file, DialogFilter(filterName, patterns));
    if (Show(dlg, nullptr) != QDialog::Accepted)
        return false;
    TakeSelection(dlg.selectedFiles(), file, fileList);
    return true;
}

TSvFileDlg::TSvFileDlg(QWidget* owner, TImgUtil* util, TModalRunner runner)
    : TOpSvDlg(owner, util, std::move(runner))
{
}

bool TSvFileDlg::Run(std::string& file, const std::string& title, const std::string& folder,
                     const std::string& filterName, const std::string& patterns,
                     const std::string& defaultExt)
{
    constexpr size_t kLongPath = 260;
    int attempts = (file.size() >= kLongPath || folder.size() >= kLongPath) ? 2 : 1;
    std::string initialFolder = folder;
    std::string suffix = defaultExt;
    if (!suffix.empty() && suffix.front() == '.')
        suffix.erase(0, 1);
    while (attempts-- > 0) {
        QFileDialog dlg(owner, FromUtf8(title), StartFolder(initialFolder));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setDefaultSuffix(FromUtf8(suffix));
        Prepare(dlg, file, DialogFilter(filterName, patterns));
        const int result = Show(dlg, nullptr);
        const QStringList chosen = dlg.selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty()) {
            file = chosen.first().toStdString();
            return true;
        }
        // A long path may be what kept the dialog from opening: try once with the name alone.
        file = QFileInfo(FromUtf8(file)).fileName().toStdString();
        initialFolder.clear();
    }
    return false;
}

bool ChooseFontDlg(QWidget* owner, std::string& face, int16_t& points, int16_t& weight,
                   uint8_t& italic, uint8_t& charset, uint32_t flags, const TModalRunner& runner)
{
    (void)charset;  // no meaning for the fonts here; handed back as it came
    (void)flags;
    QFont font(FromUtf8(face));
    font.setPointSize(points > 0 ? points : kDefaultPoints);
    font.setWeight(weight >= 1 && weight <= 1000 ? QFont::Weight(weight) : QFont::Normal);
    font.setItalic(italic != 0);
    QFontDialog dlg(font, owner);
    dlg.setOption(QFontDialog::DontUseNativeDialog, true);
    if (runner(dlg) != QDialog::Accepted)
        return false;
    const QFont chosen = dlg.selectedFont();
    face = chosen.family().toStdString();
    const int chosenPoints = chosen.pointSize() > 0 ? chosen.pointSize() : int(chosen.pointSizeF() + 0.5);
    points = int16_t(std::clamp(chosenPoints, 1, 32767));
    weight = int16_t(chosen.weight());
    italic = chosen.italic() ? 1 : 0;
    return true;
}

}  // namespace BrxImgUt
