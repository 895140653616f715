// TAutoCfg: the configuration dialog.
#pragma once

#include <QDialog>
#include <memory>

class TQuoEngine;
struct TRunConfig;

class TAutoCfg : public QDialog {
    Q_OBJECT
public:
    // With no engine and no configuration the dialog makes and owns its own; given the running
    // saver's, it edits those in place.
    TAutoCfg(TQuoEngine* engine, TRunConfig* config, QWidget* parent = nullptr);
    ~TAutoCfg() override;

    TQuoEngine* Engine() const { return engine_; }

private:
    std::unique_ptr<TQuoEngine> ownEngine_;
    TQuoEngine* engine_ = nullptr;
    TRunConfig* config_ = nullptr;
};
