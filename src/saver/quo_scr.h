// TQuoScr: the screensaver window, full screen or inside the preview host.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

class TQuoEngine;

class TQuoScr : public QWidget {
    Q_OBJECT
public:
    // mode 'S' full screen or 'P' preview inside the native window `parentId`.
    TQuoScr(char mode, uint64_t parentId);
    ~TQuoScr() override;

    char Mode() const { return mode_; }
    TQuoEngine* Engine() const { return engine_.get(); }

    // Makes the window a child of the preview host once it exists.
    void AttachPreview();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    char mode_;
    uint64_t parentId_;
    bool attached_ = false;
    std::unique_ptr<TQuoEngine> engine_;
};
