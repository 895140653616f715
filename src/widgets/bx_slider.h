// BxSlider: a horizontal slider whose arrow keys step as the program's dialogs expect (Left and
// Up lower the value, Right and Down raise it) and that can pass wheel turns to an owner.
#pragma once

#include <QRect>
#include <QSlider>

class BxSlider : public QSlider {
    Q_OBJECT
public:
    explicit BxSlider(QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int width, int height);
    QRect DesignRect() const { return designRect; }

    QWidget* owner = nullptr;  // receives wheel turns (sliders inside list rows)
    QRect designRect;
    bool keysOff = false;       // every key is left to the parent

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
