#pragma once

// A window face for tests of what the X server shows while a window is
// resized: one colour and a red bar along the trailing edge, so a strip the
// server shows but nobody painted is seen in a grab.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace kelto::test {

class WindowFace : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 120, 200));
        painter.fillRect(QRect(width() - 10, 0, 10, height()), Qt::red);
    }
};

// Whether the X server shows `window` (whose face is a WindowFace, or
// holds one across its whole width) whole, trailing bar included, 150 px
// down.
inline bool shownWhole(QWidget& window) {
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    const int w = window.width();
    return shot.width() >= w && shot.pixelColor(w / 2, 150) == QColor(30, 120, 200) &&
           shot.pixelColor(w - 5, 150) == QColor(Qt::red) && shot.pixelColor(w - 15, 150) == QColor(30, 120, 200);
}

}  // namespace kelto::test
