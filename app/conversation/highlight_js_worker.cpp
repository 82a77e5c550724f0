/*
 * Runs highlight requests one after another on a dedicated thread and turns the resulting HTML
 * into runs over the original code. Requests are queued to a context object living on that thread;
 * the first one makes the engine and loads the library, and later ones reuse both. The mutex
 * guards what other threads touch: the engine pointer, the running id and the script. The flags
 * made, loaded and loadFailed are used on the worker thread alone and need no lock.
 */
#include "app/conversation/highlight_js_worker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

#include "app/conversation/highlight_js_engine.h"
#include "app/conversation/kelto_code_highlighter.h"

namespace kelto {

struct HighlightJsWorker::State {
    QString dir;
    HighlightJsEngine::Factory engines;
    QThread thread;
    QObject* context = nullptr;  // lives on the thread
    // Made on the thread (none when the module cannot be opened), used
    // there only but for its thread-safe interruption.
    std::unique_ptr<HighlightJsEngine> engine;
    bool made = false;
    bool loaded = false;
    bool loadFailed = false;
    std::atomic<qint64> loadMillis{0};
    QMutex mutex;
    quint64 running = 0;  // the request the engine runs now
    QString beforeScript;
};

namespace {

bool load(HighlightJsWorker::State& s) {
    QElapsedTimer timer;
    timer.start();
    QList<HighlightJsEngine::Language> languages;
    for (const KeltoCodeHighlighter::Language& l : KeltoCodeHighlighter::languages())
        languages.append({QString::fromLatin1(l.name), QString::fromLatin1(l.mode)});
    if (!s.engine->load(s.dir, KeltoCodeHighlighter::modes(), languages)) return false;
    // Raised to at least 1, because 0 means that nothing has been loaded yet.
    s.loadMillis = std::max<qint64>(1, timer.elapsed());
    return true;
}

// Decodes in a single pass, so text is never unescaped twice: "&amp;lt;" becomes "&lt;", not "<".
QString unescape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            out += text[i];
            continue;
        }
        const qsizetype end = text.indexOf(QLatin1Char(';'), i);
        const QStringView entity = end < 0 ? QStringView() : text.mid(i, end - i + 1);
        if (entity == QLatin1String("&amp;"))
            out += QLatin1Char('&');
        else if (entity == QLatin1String("&lt;"))
            out += QLatin1Char('<');
        else if (entity == QLatin1String("&gt;"))
            out += QLatin1Char('>');
        else if (entity == QLatin1String("&quot;"))
            out += QLatin1Char('"');
        else if (entity == QLatin1String("&#x27;"))
            out += QLatin1Char('\'');
        else {
            // An unknown entity, or an '&' without a later ';', keeps its '&' and the scan goes on
            // with the next character, so nothing is lost.
            out += text[i];
            continue;
        }
        // Moves to the ';', which the loop's own increment then steps over.
        i = end;
    }
    return out;
}

}  // namespace

HighlightJsWorker::HighlightJsWorker(QString dir, HighlightJsEngine::Factory engines)
    : m_state(std::make_unique<State>()) {
    m_state->dir = std::move(dir);
    m_state->engines = std::move(engines);
    m_state->thread.setObjectName(QStringLiteral("kelto.highlight"));
    m_state->context = new QObject;
    m_state->context->moveToThread(&m_state->thread);
    // The context lives on the worker thread, so this runs there and the engine is destroyed on
    // the thread that made it. `gone` is declared before the lock and so outlives it: the engine
    // is destroyed after the mutex is released, while interrupt() already sees a null pointer.
    QObject::connect(&m_state->thread, &QThread::finished, m_state->context, [s = m_state.get()] {
        std::unique_ptr<HighlightJsEngine> gone;
        QMutexLocker lock(&s->mutex);
        gone = std::move(s->engine);
    });
    m_state->thread.start();
}

HighlightJsWorker::~HighlightJsWorker() {
    {
        // Stops a highlight in progress, so that wait() below need not sit through a long one.
        QMutexLocker lock(&m_state->mutex);
        if (m_state->engine) m_state->engine->setInterrupted(true);
    }
    m_state->thread.quit();
    // Queued requests hold a bare pointer to the state, so the thread must have ended before the
    // context and the state are freed.
    m_state->thread.wait();
    delete m_state->context;
}

void HighlightJsWorker::interrupt(quint64 id) {
    QMutexLocker lock(&m_state->mutex);
    // The id is compared under the lock, so a late call for a finished request cannot stop the one
    // that follows. A request still waiting in the queue is not affected.
    if (m_state->engine && m_state->running == id) m_state->engine->setInterrupted(true);
}

void HighlightJsWorker::setBeforeHighlightScript(QString script) {
    QMutexLocker lock(&m_state->mutex);
    m_state->beforeScript = std::move(script);
}

qint64 HighlightJsWorker::loadMillis() const { return m_state->loadMillis; }

void HighlightJsWorker::highlight(quint64 id, QString code, QString language, std::function<void()> started,
                                  std::function<void(std::optional<HighlightedCode>)> done) {
    QMetaObject::invokeMethod(
        m_state->context,
        [s = m_state.get(), id, code = std::move(code), language = std::move(language), started = std::move(started),
         done = std::move(done)] {
            // Kept apart from the engine pointer, so that a module that could not be opened is not
            // tried again with every request.
            if (!s->made) {
                s->made = true;
                std::unique_ptr<HighlightJsEngine> made = s->engines ? s->engines() : nullptr;
                // Only storing the pointer is locked; making the engine can be slow and would
                // otherwise block interrupt().
                QMutexLocker lock(&s->mutex);
                s->engine = std::move(made);
            }
            if (!s->engine) return done(std::nullopt);
            if (!s->loaded && !s->loadFailed) {
                s->loaded = load(*s);
                // A failed load is remembered, and every later request is answered with none at
                // once.
                s->loadFailed = !s->loaded;
            }
            if (!s->loaded) return done(std::nullopt);
            QString before;
            {
                QMutexLocker lock(&s->mutex);
                // The old interruption is cleared in the same locked step that publishes the id.
                // An interrupt() for this request can only take hold afterwards, so it is not
                // wiped out here.
                s->engine->setInterrupted(false);
                s->running = id;
                before = s->beforeScript;
            }
            started();
            const std::optional<QString> html = s->engine->highlight(code, language, before);
            {
                QMutexLocker lock(&s->mutex);
                s->engine->setInterrupted(false);
                s->running = 0;
            }
            if (!html) return done(std::nullopt);
            done(runsFromHtml(*html, code));
        },
        Qt::QueuedConnection);
}

// Walks the HTML tag by tag, keeping the open spans on a stack. With a themed keyword span, `<span
// class="hljs-keyword">if</span> (a &lt; b)` gives a run at 0 of length 2 and a run without class
// at 2 of length 8, counted in unescaped UTF-16 units.
std::optional<HighlightedCode> HighlightJsWorker::runsFromHtml(const QString& html, const QString& code) {
    HighlightedCode out;
    QString text;
    std::vector<QString> stack;  // class attributes, outermost first
    auto emitText = [&](QStringView escaped) {
        const QString piece = unescape(escaped);
        if (piece.isEmpty()) return;
        QString cls;
        // Searched from the inside out, so a span without a themed class takes that of the nearest
        // enclosing one that has it.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (const std::optional<QString> themed = KeltoCodeHighlighter::themedClassOf(*it)) {
                cls = *themed;
                break;
            }
        }
        // Neighbouring pieces of the same class become one run, as when an unthemed span splits a
        // string.
        if (!out.runs.empty() && out.runs.back().tokenClass == cls &&
            out.runs.back().start + out.runs.back().length == text.size()) {
            out.runs.back().length += piece.size();
        } else {
            // The start is the length of the text so far, so the piece may be appended only after
            // this.
            out.runs.push_back(HighlightRun{text.size(), piece.size(), cls});
        }
        text += piece;
    };
    const QLatin1String open("<span class=\"");
    const QLatin1String close("</span>");
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype tag = html.indexOf(QLatin1Char('<'), i);
        emitText(QStringView(html).mid(i, (tag < 0 ? html.size() : tag) - i));
        if (tag < 0) break;
        if (QStringView(html).mid(tag).startsWith(open)) {
            const qsizetype quote = html.indexOf(QLatin1Char('"'), tag + open.size());
            // Accepts only a tag that closes right after its class attribute; any other form
            // rejects the whole result.
            if (quote < 0 || html.mid(quote, 2) != QLatin1String("\">")) return std::nullopt;
            stack.push_back(html.mid(tag + open.size(), quote - tag - open.size()));
            i = quote + 2;
        } else if (QStringView(html).mid(tag).startsWith(close)) {
            if (stack.empty()) return std::nullopt;
            stack.pop_back();
            i = tag + close.size();
        } else {
            return std::nullopt;  // the library escapes every other '<'
        }
    }
    // The offsets are counted in the rebuilt text and fit `code` only if both are identical.
    if (text != code) return std::nullopt;
    return out;
}

}  // namespace kelto
