#pragma once

// Highlighting of fenced code in answers: which fence names are known
// languages, the colours of the token classes, and the code text a fence
// shows.

#include <QCache>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/conversation/highlight_js_worker.h"
#include "app/ui/kelto_palette.h"
#include "engine/clock.h"

namespace kelto {

// How a token class differs from the code's base style; unset fields keep it.
struct CodeTokenLook {
    std::optional<QColor> color;
    bool italic = false;
    std::optional<int> weight;
    bool operator==(const CodeTokenLook&) const = default;
};

// One highlighter for the whole interface (`instance()`): highlight.js runs
// on a worker thread of its own, loaded at the first request; answers are
// kept in an LRU cache of 8 MiB by language and code. A request that runs
// longer than 2 s on the clock is interrupted and its code stays plain.
class KeltoCodeHighlighter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTimeoutMs = 2000;
    static constexpr qsizetype kCacheBytes = qsizetype{8} * 1024 * 1024;

    // <bin>/../share/kelto/highlight, or KELTO_HIGHLIGHT_DIR when set.
    static QString defaultDir();
    static KeltoCodeHighlighter& instance();
    explicit KeltoCodeHighlighter(QString dir, QObject* parent = nullptr);
    ~KeltoCodeHighlighter() override;

    // What is known of `code` in `language`: nullptr while unknown; an
    // answer holding none when it failed (the code stays plain).
    struct Answer {
        std::optional<HighlightedCode> code;
    };
    const Answer* answerFor(const QString& language, const QString& code) const;
    // Asks for the code to be highlighted unless it is known; `done` runs on
    // this thread once it is, while `context` exists.
    void request(const QString& language, const QString& code, QObject* context, std::function<void()> done);
    bool isPending(const QString& language, const QString& code) const;
    // Whether the languages are registered (the first load is done).
    bool isRegistered() const;
    qint64 loadMillis() const;
    HighlightJsWorker& worker() { return *m_worker; }

    // The 37 fence names, each with the highlighter mode (module) it uses.
    struct Language {
        const char* name;
        const char* mode;
    };
    static const std::vector<Language>& languages();
    // The distinct modes of the table, in table order.
    static QStringList modes();
    // The mode of a fence name of the table (exact, lower case), or none.
    static std::optional<QString> modeOf(const QString& name);

    // The language of a code element from its class attribute: the first
    // part "language-X" (case-sensitive prefix) whose X, lower-cased, is a
    // fence name of the table.
    static std::optional<QString> languageOf(const QString& classAttribute);

    // The look of one token class on `palette` (dark when its paper is);
    // none: the base style.
    static std::optional<CodeTokenLook> lookOf(const QString& tokenClass, const KeltoPalette& palette);
    // The token class that decides a span's look from its class words
    // ("hljs-title function_" → "title"); none when no word is in the theme.
    static std::optional<QString> themedClassOf(const QString& spanClasses);

    // The element's text without one trailing line break.
    static QString codeTextOf(const QString& elementText);

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> done;
    };
    static QString keyOf(const QString& language, const QString& code);
    void finish(quint64 id, const QString& key, std::optional<HighlightedCode> code);

    std::unique_ptr<HighlightJsWorker> m_worker;
    QCache<QString, Answer> m_cache;
    QHash<QString, std::vector<Waiter>> m_waiting;
    std::map<quint64, Timer> m_timeouts;
    quint64 m_nextId = 1;
};

}  // namespace kelto
