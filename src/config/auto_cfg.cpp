#include "config/auto_cfg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/engine.h"

TAutoCfg::TAutoCfg(TQuoEngine* engine, TRunConfig* config, QWidget* parent)
    : QDialog(parent), engine_(engine), config_(config)
{
    if (!engine_) {
        ownEngine_ = std::make_unique<TQuoEngine>(this, 1);
        engine_ = ownEngine_.get();
    }
    setWindowTitle(QStringLiteral("Quoril Screensaver"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quoril Screensaver"), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TAutoCfg::~TAutoCfg() = default;
