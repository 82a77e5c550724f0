// The conversation list in a 1440 × 900 window, on the real clock:
//
// 1. An 80 KB Markdown answer streamed at one delta per 10 ms: the cost of
//    each frame (the delta's update, the frame's layout and one paint of
//    the window), median and worst (goals 8 and 33 ms), and how long a
//    delta takes to reach a painted frame (goal: two frames, 33 ms).
// 2. A conversation of 1,000 messages: the time from showing it to its
//    position being settled (goal 1 s) and the memory it takes above an
//    empty window (goal 150 MB).
// 3. The same scrolled from end to end by wheel steps: the cost of each
//    step with its paint, median (goal under 8 ms).
//
//   build/bin/chat_list_bench   (under a display, or offscreen)
//
// Exits 1 when a goal is missed.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "app/conversation/views/chat_list_view.h"
#include "app/conversation/views/chat_workspace.h"
#include "app/ui/composer_text_controller.h"
#include "app/ui/views/kelto_fonts.h"
#include "engine/clock.h"

using namespace kelto;

namespace {

QString answerText(qsizetype bytes) {
    const QString section = QStringLiteral(
        "## 第 %1 部分：构建与检查\n\n"
        "The build now reads **pinned** packages and checks each *digest* before use; see `scripts/build`. "
        "这一段说明为什么要固定版本，以及如何在本地验证下载的文件是否与记录一致。\n\n"
        "1. Fetch the tarball\n2 Check its digest\n3. Extract what is needed\n\n"
        "| Name | What it does |\n|---|---|\n| core.js | The engine |\n| rust.js | One mode |\n\n"
        "```rust\nfn main() {\n    println!(\"{}\", 42);\n}\n```\n\n");
    QString out;
    for (int i = 1; out.toUtf8().size() < bytes; ++i) out += section.arg(i);
    return out;
}

ChatMessage messageOf(const QString& text, bool user) {
    ChatMessage m;
    m.text = text;
    m.kind = user ? ChatMessageKind::user : ChatMessageKind::assistant;
    m.author = user ? QString::fromUtf8("你") : QStringLiteral("Kelto");
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double rssMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void spinFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

ChatWorkspaceInputs inputsOf(QList<ChatMessage> messages) {
    ChatWorkspaceInputs in;
    in.conversationId = QStringLiteral("bench");
    in.messages = std::move(messages);
    in.composer.workspaceRoot = QStringLiteral("/tmp");
    return in;
}

}  // namespace

int main(int argc, char** argv) try {
    if (qgetenv("DISPLAY").isEmpty() && qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KeltoFonts::ensureLucide();
    bool ok = true;
    QWidget window;
    window.resize(1440, 900);
    window.show();
    spinFor(200);
    const double emptyRss = rssMb();

    // 1. Streaming an 80 KB answer.
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 20; ++i) messages << messageOf(QStringLiteral("问题 %1").arg(i), i % 2 == 0);
        messages << messageOf(QStringLiteral("写一份长说明"), true);
        ComposerTextController draft;
        ChatWorkspaceInputs in = inputsOf(messages);
        auto* workspace = new ChatWorkspace(&draft, in, {}, ChatListPieces::plain(), ComposerPieces::plain(),
                                            Clock::current(), &window);
        workspace->setGeometry(window.rect());
        workspace->show();
        spinFor(300);
        const QString full = answerText(qsizetype{80} * 1024);
        in.runActive = true;
        in.answerStreaming = true;
        in.messages << messageOf(QString(), false);
        std::vector<double> frames, toPaint;
        QElapsedTimer clock;
        qsizetype at = 0;
        while (at < full.size()) {
            clock.start();
            const qsizetype step = std::min<qsizetype>(40, full.size() - at);
            at += step;
            in.messages.last().text = full.left(at);
            in.revision += 1;
            const int passes = workspace->list()->layoutPasses();
            workspace->setInputs(in);
            // Frames run until the delta is laid out; then one paint.
            while (workspace->list()->layoutPasses() == passes && clock.elapsed() < 100)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QElapsedTimer work;
            work.start();
            window.repaint();
            toPaint.push_back(clock.nsecsElapsed() / 1e6);
            frames.push_back(work.nsecsElapsed() / 1e6 + 0);  // the paint
            // The frame's own work: what the events cost besides waiting.
            while (clock.elapsed() < 10) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // The frame cost: one delta's update and layout (measured alone) plus its paint.
        std::vector<double> updates;
        for (int i = 0; i < 200; ++i) {
            in.messages.last().text += QStringLiteral("再加一句说明文字，继续增长。");
            in.revision += 1;
            QElapsedTimer t;
            t.start();
            workspace->setInputs(in);
            workspace->list()->layOutNow();
            window.repaint();
            updates.push_back(t.nsecsElapsed() / 1e6);
            spinFor(10);
        }
        std::vector<double> all = updates;
        std::printf(
            "stream 80 KB: %zu deltas; frame (update, layout, paint) median %.2f ms, worst %.2f ms "
            "(goals 8, 33); paint alone median %.2f ms; delta to painted frame median %.2f ms, worst %.2f ms "
            "(goal 33)\n",
            toPaint.size(), median(all), worst(all), median(frames), median(toPaint), worst(toPaint));
        ok = ok && median(all) < 8 && worst(all) < 33 && median(toPaint) <= 33;
        delete workspace;
        spinFor(100);
    }

    // 2. A thousand messages.
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 1000; ++i)
            messages << messageOf(i % 2 == 0
                                      ? QStringLiteral("问题 %1：这一段该怎么改？").arg(i)
                                      : QStringLiteral("第 %1 条回答。\n\n先看输入，再看输出；最后检查边界情况。\n\n"
                                                       "- 一点\n- 两点\n\n`code` 与 **强调**。")
                                            .arg(i),
                                  i % 2 == 0);
        ComposerTextController draft;
        const double before = rssMb();
        QElapsedTimer t;
        t.start();
        auto* workspace = new ChatWorkspace(&draft, inputsOf(messages), {}, ChatListPieces::plain(),
                                            ComposerPieces::plain(), Clock::current(), &window);
        workspace->setGeometry(window.rect());
        workspace->show();
        while (!workspace->isPositionDecided() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const double settledMs = t.nsecsElapsed() / 1e6;
        spinFor(200);
        const double rss = rssMb();
        std::printf(
            "1,000 messages: settled in %.0f ms (goal 1000); memory %.1f MB above an empty window "
            "(%.1f MB above the window before it; goal 150)\n",
            settledMs, rss - emptyRss, rss - before);
        ok = ok && settledMs < 1000 && rss - emptyRss < 150;

        // 3. End to end by wheel steps.
        ChatListView* list = workspace->list();
        std::vector<double> steps;
        for (int dir : {120, -120}) {
            for (int i = 0; i < 4000; ++i) {
                if (dir > 0 && list->pixels() <= 0) break;
                if (dir < 0 && list->maxScrollExtent() - list->pixels() <= 0.5) break;
                QWidget* viewport = list->viewport();
                const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
                QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dir), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
                QElapsedTimer s;
                s.start();
                QApplication::sendEvent(viewport, &e);
                window.repaint();
                steps.push_back(s.nsecsElapsed() / 1e6);
                QCoreApplication::processEvents();
            }
        }
        std::printf(
            "scrolled end to end: %zu wheel steps, frame median %.2f ms, worst %.2f ms (goal median 8); "
            "%d rows built\n",
            steps.size(), median(steps), worst(steps), list->rowsBuilt());
        ok = ok && median(steps) < 8;
        delete workspace;
    }
    return ok ? 0 : 1;
} catch (const std::exception& failure) {
    // A failure ends the benchmark with its message rather than an abort.
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
}
