#pragma once

// The thread that runs highlight.js: it owns one QJSEngine, loads the core
// and the language modules on its first request and answers each request
// with the highlighted runs, or none when the engine failed or was
// interrupted.

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/conversation/highlight_js_engine.h"

namespace kelto {

// One run of highlighted code: its token class (the deciding class of the
// innermost themed span, empty for none).
struct HighlightRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QString tokenClass;
    bool operator==(const HighlightRun&) const = default;
};

struct HighlightedCode {
    std::vector<HighlightRun> runs;
    bool operator==(const HighlightedCode&) const = default;
};

class HighlightJsWorker {
public:
    // `dir` holds core.js and languages/<mode>.js; the engine is made by
    // `engines` on the worker's thread with the first request.
    explicit HighlightJsWorker(QString dir, HighlightJsEngine::Factory engines = &HighlightJsEngine::make);
    ~HighlightJsWorker();
    HighlightJsWorker(const HighlightJsWorker&) = delete;
    HighlightJsWorker& operator=(const HighlightJsWorker&) = delete;

    // Queues request `id`; on the worker thread `started` is called once the
    // library is loaded and the code is about to run, then `done`.
    void highlight(quint64 id, QString code, QString language, std::function<void()> started,
                   std::function<void(std::optional<HighlightedCode>)> done);
    // Thread-safe: stops request `id` if it runs now (it fails).
    void interrupt(quint64 id);
    // Tests only: evaluated on the worker before every highlight.
    void setBeforeHighlightScript(QString script);
    // Milliseconds the first load took (0 before it).
    qint64 loadMillis() const;

    // highlight.js's HTML (spans and escaped text) as runs over `code`;
    // none when its text is not exactly `code`.
    static std::optional<HighlightedCode> runsFromHtml(const QString& html, const QString& code);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace kelto
