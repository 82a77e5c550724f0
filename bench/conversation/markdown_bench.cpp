// An answer as Markdown, offscreen:
//
// 1. An 80 KB answer streamed through `MarkdownText` one delta at a time
//    (one per 10 ms in a real stream, about 40 characters each): the time of
//    each delta's parse and layout. Goal: median under 2 ms (worst reported).
// 2. The highlighter's first load, on its own thread, and how long the
//    interface thread spent asking for it (reported).
// 3. The first highlight of a 20 KB block once loaded (reported).
//
//   build/bin/markdown_bench
//
// The program exits 1 when the median misses its goal.

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/conversation/kelto_code_highlighter.h"
#include "app/conversation/markdown_display_normalizer.h"
#include "app/conversation/markdown_document.h"
#include "app/conversation/views/markdown_text.h"
#include "engine/clock.h"

using namespace kelto;

namespace {

QString answer(qsizetype bytes) {
    const QString section = QStringLiteral(
        "## 第 %1 部分：构建与检查\n\n"
        "The build now reads **pinned** packages and checks each *digest* before use; see "
        "[the guide](https://docs.example/guide) or `scripts/build`. 这一段说明为什么要固定版本，"
        "以及如何在本地验证下载的文件是否与记录一致。\n\n"
        "1. Fetch the tarball\n2 Check its digest\n3. Extract what is needed\n   - against the pin\n\n"
        "| Name | What it does |\n|---|---|\n| core.js | The engine |\n| rust.js | One mode |\n\n"
        "```rust\nfn main() {\n    let greeting = \"hello\";\n    println!(\"{}\", greeting);\n}\n```\n\n");
    QString out;
    for (int i = 1; out.toUtf8().size() < bytes; ++i) out += section.arg(i);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    // 1. Streaming.
    const QString full = answer(qsizetype{80} * 1024);
    MarkdownText text{QString()};
    text.resize(720, 400);
    std::vector<double> perDelta;
    QElapsedTimer timer;
    const qsizetype step = 40;
    for (qsizetype n = step; n < full.size() + step; n += step) {
        timer.start();
        text.setText(full.left(std::min(n, full.size())));
        text.layOutAt(720);
        perDelta.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Where the time goes: the repairs and the parse alone (the stream's
    // parser reads from the last block it can begin again; the whole text
    // read every time for comparison).
    std::vector<double> normalizing, parsing, parsingWhole;
    MarkdownDisplayNormalizer normalizer;
    MarkdownDocumentParser parser;
    for (qsizetype n = step; n < full.size() + step; n += step) {
        const QString prefix = full.left(std::min(n, full.size()));
        timer.start();
        const QString normalized = normalizer.normalize(prefix);
        normalizing.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        parser.parse(normalized);
        parsing.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        const MarkdownDocument whole = parseMarkdownDocument(normalized);
        parsingWhole.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("of which: repairs median %.3f ms, parse median %.3f ms (the whole text each time: %.3f ms)\n",
                median(normalizing), median(parsing), median(parsingWhole));
    const double med = median(perDelta);
    const double worst = *std::max_element(perDelta.begin(), perDelta.end());
    std::printf("stream: %zu deltas over %lld characters, %d block layouts\n", perDelta.size(),
                static_cast<long long>(full.size()), text.blockLayouts());
    std::printf("layout per delta: median %.3f ms, worst %.3f ms (goal: median under 2 ms)\n", med, worst);

    // 2. First load, off the interface thread.
    KeltoCodeHighlighter highlighter(KeltoCodeHighlighter::defaultDir());
    QString code;
    while (code.size() < qsizetype{20} * 1024)
        code += QStringLiteral("fn step_%1(x: u32) -> u32 {\n    let y = x * %1; // scale\n    y + 1\n}\n")
                    .arg(code.size());
    bool loaded = false;
    timer.start();
    highlighter.request(QStringLiteral("rust"), QStringLiteral("fn a() {}"), &app, [&] { loaded = true; });
    const double asking = timer.nsecsElapsed() / 1e6;
    while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("highlighter first load: %lld ms on its thread (interface thread: %.3f ms to ask)\n",
                static_cast<long long>(highlighter.loadMillis()), asking);

    // 3. First highlight of a 20 KB block.
    bool done = false;
    timer.start();
    highlighter.request(QStringLiteral("rust"), code, &app, [&] { done = true; });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double first = timer.nsecsElapsed() / 1e6;
    const KeltoCodeHighlighter::Answer* answerFor = highlighter.answerFor(QStringLiteral("rust"), code);
    std::printf("first highlight of %lld characters: %.1f ms (%s)\n", static_cast<long long>(code.size()), first,
                answerFor && answerFor->code ? "highlighted" : "plain");
    return med < 2.0 ? 0 : 1;
}
