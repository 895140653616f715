// TAboutQuo: the About dialog. It shows the program's picture, name, version, two lines of text,
// a link to the web site and a note; a click on the picture cycles its colours for a while.
#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

#include "widgets/bx_panel.h"

class BxButton;
class BxText;
class QUrl;
class TDib;
class TQuoEngine;

// The colour offsets of one animation tick, by channel.
struct TCycleOffsets {
    int blue;
    int green;
    int red;
};
// Offsets at `cycleTick` (1 to 3 x phaseLength): each phase steps the three channels by the
// steps taken in turn; an offset above 255 wraps modulo 255.
TCycleOffsets AboutCycleOffsets(int cycleTick, int phaseLength, const std::array<int, 3>& steps);
// One channel after its offset, folded into 17..144.
uint8_t AboutFoldChannel(int value, int offset);

// The picture box: the picture fitted on bands of `borderColour`; a click starts or stops the
// colour cycling.
class ALImgBox : public BxPanel {
    Q_OBJECT
public:
    explicit ALImgBox(const TUiLook& uiLook, QWidget* parent = nullptr);
    ~ALImgBox() override;

    // Starts the animation (keeping an untouched copy of the picture the first time) or stops
    // it where it is; without a picture nothing happens.
    void ToggleAnimation();
    // One tick: the next colour offsets applied to every pixel whose untouched blue lies
    // outside keepLow..keepHigh; the tick ending a run stops it and restores the picture.
    void CycleColours();

    TQuoEngine* engine = nullptr;
    TDib* pristine = nullptr;  // owned
    TDib* picture = nullptr;   // owned
    TColourRef borderColour = 0;
    bool running = false;
    int phaseLength = 128;
    int cycleTick = 1;
    int ticksRun = 0;
    std::array<int, 3> steps{8, 2, 4};
    uint8_t keepLow = 30;
    uint8_t keepHigh = 60;
    QTimer ticker;  // 100 ms while running

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class TAboutQuo : public QDialog {
    Q_OBJECT
public:
    // Built in `look`, its owner's.
    TAboutQuo(TQuoEngine* engine, const TUiLook& look, QWidget* parent = nullptr);
    ~TAboutQuo() override;

    // Opens the web site in the desktop's browser (or through `urlOpener` when set).
    void OpenWebPage();

    TQuoEngine* engine;
    TUiLook uiLook;
    BxPanel* mainPanel;
    BxPanel* notePanel;
    BxPanel* buttonPanel;
    ALImgBox* picBox;
    BxText* nameLabel;
    BxText* trademarkLabel;
    BxText* versionLabel;
    BxText* textLine1;
    BxText* textLine2;
    BxText* webLabel;
    BxText* noteLabel;
    BxButton* linkButton;
    BxButton* doneButton;
    TColourRef bgColour = 0x242424;
    std::function<void(const QUrl&)> urlOpener;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadPicture();
};
