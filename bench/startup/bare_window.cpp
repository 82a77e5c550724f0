// The yardstick of the start-up benchmark: a bare Qt Widgets window that
// paints one text and reports "first_frame.rasterized" as Kelto does (a
// "kelto_startup" line on standard error on the event-loop turn after its
// first paint). `--share-gl` sets the attribute Kelto's web pages need.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

class TextWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Kelto"));
        if (m_reported) return;
        m_reported = true;
        // The backing store is flushed before the event loop turns again.
        QTimer::singleShot(0, [] {
            using namespace std::chrono;
            const double epochMs =
                double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
            std::fprintf(stderr,
                         "{\"event\":\"kelto_startup\",\"stage\":\"first_frame.rasterized\",\"epochMs\":%.3f}\n",
                         epochMs);
            std::fflush(stderr);
        });
    }

private:
    bool m_reported = false;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--share-gl") == 0) QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QApplication app(argc, argv);
    TextWindow window;
    window.resize(1280, 820);
    window.show();
    return app.exec();
}
