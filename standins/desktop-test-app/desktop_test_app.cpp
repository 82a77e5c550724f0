// A plain window with known lines of text, for the desktop capture tool.

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/clock.h"
#include "tools/kelto_x11_probe.h"

namespace {

// Shows one or more white windows with known text, set up by command-line pairs, and prints their
// window ids on standard output once all have been painted. After that, lines on standard input
// can retitle or raise the first window. The run ends in the event loop, when the expiry timer
// fires or when SIGTERM arrives through a socket pair. The callbacks in main work on its locals by
// reference, so those must stay alive until app.exec() returns.
const char* const kApplicationId = "ai.zemtrel.kelto.desktop-test";
const QString kEnglishLine = QStringLiteral("Kelto desktop capture check");
const QString kChineseLine = QStringLiteral("桌面截图测试窗口");

// At file scope because a signal handler receives no context: onSignal writes to index 1, and the
// notifier in main watches index 0.
int g_signalPipe[2] = {-1, -1};

// Qt must not be called from a signal handler, but write() may be. The byte wakes the event loop,
// which then quits in the normal way.
void onSignal(int) {
    const char byte = 1;
    if (::write(g_signalPipe[1], &byte, 1) < 0) {
        // Nothing can be done inside a signal handler.
    }
}

class TextWindow : public QWidget {
public:
    bool painted = false;

    explicit TextWindow(QStringList lines) : m_lines(std::move(lines)) {
        // This tells Qt not to clear the background, so paintEvent has to fill the whole rectangle
        // itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("desktop-test-window"));
        setAccessibleName(QStringLiteral("Desktop test window"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(m_lines.size() > 2 ? 26 : 34);
        painter.setFont(font);
        const int step = m_lines.size() > 2 ? 38 : 64;
        // y is the text baseline. Two lines sit at 70 and 134; longer lists start at 34 in steps
        // of 38, so the sixth is at 224 and a seventh, at 262, falls outside the default height of
        // 240.
        int y = m_lines.size() > 2 ? 34 : 70;
        for (const QString& line : m_lines) {
            painter.drawText(24, y, line);
            y += step;
        }
        painted = true;
    }

private:
    QStringList m_lines;
};

QStringList numberedLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines << (i % 2 ? QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog").arg(i)
                        : QStringLiteral("第%1行：桌面截图与文字识别的测试文本").arg(i));
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QLatin1String(kApplicationId));

    QString title = QStringLiteral("Kelto Desktop Test");
    qint64 expireMs = 600000;
    int windowCount = 1;
    QSize size(640, 240);
    int lineCount = 0;
    QPoint origin(20, 20);
    const QStringList args = app.arguments();
    // Arguments are read in pairs: an unknown key is skipped with its value, and a last key
    // without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--title")) title = value;
        if (key == QLatin1String("--expire-ms")) expireMs = value.toLongLong();
        // Text that is no number converts to 0, which becomes one window; windows.front() below
        // relies on there being one.
        if (key == QLatin1String("--windows")) windowCount = std::max(1, value.toInt());
        if (key == QLatin1String("--lines")) lineCount = value.toInt();
        if (key == QLatin1String("--position")) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() == 2) origin = QPoint(parts[0].toInt(), parts[1].toInt());
        }
        if (key == QLatin1String("--size")) {
            const QStringList parts = value.split(QLatin1Char('x'));
            if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
        }
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        std::signal(SIGTERM, onSignal);
    }
    QSocketNotifier termination(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&termination, &QSocketNotifier::activated, &app, &QApplication::quit);
    const kelto::Timer expiry = kelto::Clock::current().singleShot(expireMs, [] { QApplication::quit(); });

    const QStringList lines = lineCount > 0 ? numberedLines(lineCount) : QStringList{kEnglishLine, kChineseLine};
    std::vector<std::unique_ptr<TextWindow>> windows;
    for (int i = 0; i < windowCount; ++i) {
        auto window = std::make_unique<TextWindow>(lines);
        window->setWindowTitle(i == 0 ? title : title + QStringLiteral(" %1").arg(i + 1));
        // Windows cascade by 12 pixels and start over after 30: index 29 is shifted by 348, index
        // 30 by 0.
        window->setGeometry(origin.x() + 12 * (i % 30), origin.y() + 12 * (i % 30), size.width(), size.height());
        window->show();
        windows.push_back(std::move(window));
    }

    // Qt sets no application id of its own; the window list reads this one.
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    QByteArray ready = "ready";
    for (const auto& window : windows) {
        if (x11)
            kelto::KeltoX11Probe::setApplicationId(x11->connection(), std::uint32_t(window->winId()),
                                                   QLatin1String(kApplicationId));
        ready += ' ' + QByteArray::number(quint64(window->winId()));
    }

    QByteArray pending;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        // At end of input the descriptor stays readable, so the notifier is switched off to keep
        // it from firing endlessly. The windows stay open.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (line.startsWith("title ")) {
                windows.front()->setWindowTitle(QString::fromUtf8(line.mid(6)));
                // The sync comes before the answer, so that whoever reads "ok" finds the change
                // already made.
                QApplication::sync();
                std::printf("ok title\n");
                std::fflush(stdout);
            } else if (line == "raise") {
                windows.front()->raise();
                QApplication::sync();
                std::printf("ok raise\n");
                std::fflush(stdout);
            }
        }
    });

    // Once every window has been painted and the server has its pixels.
    bool announced = false;
    const kelto::Timer announce = kelto::Clock::current().repeating(20, [&] {
        if (announced) return;
        for (const auto& window : windows) {
            if (!window->painted) return;
        }
        // Set before the sync, which processes events and could otherwise enter this callback
        // again and print the line twice.
        announced = true;
        QApplication::sync();
        std::printf("%s\n", ready.constData());
        std::fflush(stdout);
    });
    return app.exec();
}
