#include "app/conversation/highlight_js_worker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

#include "app/conversation/kelto_code_highlighter.h"

namespace kelto {

struct HighlightJsWorker::State {
    QString dir;
    QThread thread;
    QObject* context = nullptr;   // lives on the thread
    QJSEngine* engine = nullptr;  // created and used on the thread only
    QJSValue hljs;
    bool loaded = false;
    bool loadFailed = false;
    std::atomic<qint64> loadMillis{0};
    QMutex mutex;
    quint64 running = 0;  // the request the engine runs now
    QString beforeScript;
};

namespace {

QString readSource(const QString& path, bool* ok) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    QString source = QString::fromUtf8(file.readAll());
    // Qt 6.4's engine makes `__proto__: null` in an object literal a plain
    // property, which breaks the library's freezing loop.
    source.remove(QStringLiteral("__proto__: null,"));
    // Its RegExp `source` puts a backslash before every slash, even an
    // escaped one: /\/?>/ comes back as "\\/?>" (a backslash, then a slash),
    // and the library builds its patterns from `source`, so a tag never
    // ended at its '>'. The backslash it added is taken away again (the
    // core's helper and the Swift mode's own).
    source.replace(QStringLiteral("return re.source;"), QStringLiteral("return re.source.replace(/\\\\\\//g, \"/\");"));
    // Nor does it know Unicode property classes (the XML and Python modes'
    // names): letters of the common scripts stand in for them.
    const QString letters = QStringLiteral(
        "A-Za-z\\u00AA\\u00B5\\u00BA\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u1FFF"
        "\\u3040-\\u9FFF\\uAC00-\\uD7AF\\uF900-\\uFAFF");
    if (!source.contains(QStringLiteral("\\p{"))) {
        *ok = true;
        return source;
    }
    // Its Unicode mode misreads these modes' other patterns as well: they run
    // without it.
    source.replace(QStringLiteral("unicodeRegex: true"), QStringLiteral("unicodeRegex: false"));
    for (const char* end : {",", ";", ")"})
        source.replace(QStringLiteral("/u") + QLatin1String(end), QStringLiteral("/") + QLatin1String(end));
    source.replace(QStringLiteral("\\p{XID_Continue}*"),
                   QStringLiteral("[") + letters + QStringLiteral("0-9_\\u0300-\\u036F]*"));
    source.replace(QStringLiteral("\\p{XID_Start}"), letters);
    source.replace(QStringLiteral("\\p{L}"), letters);
    *ok = true;
    return source;
}

// Evaluates a CommonJS module and answers its exports.
QJSValue evaluateModule(QJSEngine& engine, const QString& source, const QString& name) {
    QJSValue wrapper =
        engine.evaluate(QStringLiteral("(function (module, exports) {\n") + source + QStringLiteral("\n})"), name);
    if (wrapper.isError() || !wrapper.isCallable()) return wrapper;
    QJSValue module = engine.newObject();
    const QJSValue exports = engine.newObject();
    module.setProperty(QStringLiteral("exports"), exports);
    QJSValue result = wrapper.call({module, exports});
    if (result.isError()) return result;
    return module.property(QStringLiteral("exports"));
}

bool load(HighlightJsWorker::State& s) {
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    const QString core = readSource(s.dir + QStringLiteral("/core.js"), &ok);
    if (!ok) return false;
    s.hljs = evaluateModule(*s.engine, core, QStringLiteral("core.js"));
    if (s.hljs.isError() || !s.hljs.property(QStringLiteral("registerLanguage")).isCallable()) return false;
    QJSValue registerLanguage = s.hljs.property(QStringLiteral("registerLanguage"));
    QHash<QString, QJSValue> modes;
    for (const QString& mode : KeltoCodeHighlighter::modes()) {
        const QString source = readSource(s.dir + QStringLiteral("/languages/") + mode + QStringLiteral(".js"), &ok);
        if (!ok) return false;
        const QJSValue fn = evaluateModule(*s.engine, source, mode + QStringLiteral(".js"));
        if (fn.isError() || !fn.isCallable()) return false;
        modes.insert(mode, fn);
    }
    // Every fence name is a language of its own, sharing its row's mode.
    for (const KeltoCodeHighlighter::Language& l : KeltoCodeHighlighter::languages()) {
        const QJSValue r = registerLanguage.callWithInstance(
            s.hljs, {QJSValue(QString::fromLatin1(l.name)), modes.value(QString::fromLatin1(l.mode))});
        if (r.isError()) return false;
    }
    s.loadMillis = std::max<qint64>(1, timer.elapsed());
    return true;
}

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
            out += text[i];
            continue;
        }
        i = end;
    }
    return out;
}

// The engine's compiler remarks on the library's hoisted variables by the
// hundred; they are no failures.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

void quietCompiler(QLoggingCategory* category) {
    if (g_previousFilter) g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

}  // namespace

HighlightJsWorker::HighlightJsWorker(QString dir) : m_state(std::make_unique<State>()) {
    static const bool quiet = [] {
        g_previousFilter = QLoggingCategory::installFilter(quietCompiler);
        return true;
    }();
    (void)quiet;
    m_state->dir = std::move(dir);
    m_state->thread.setObjectName(QStringLiteral("kelto.highlight"));
    m_state->context = new QObject;
    m_state->context->moveToThread(&m_state->thread);
    QObject::connect(&m_state->thread, &QThread::finished, m_state->context, [s = m_state.get()] {
        delete s->engine;
        s->engine = nullptr;
        s->hljs = QJSValue();
    });
    m_state->thread.start();
}

HighlightJsWorker::~HighlightJsWorker() {
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->engine) m_state->engine->setInterrupted(true);
    }
    m_state->thread.quit();
    m_state->thread.wait();
    delete m_state->context;
}

void HighlightJsWorker::interrupt(quint64 id) {
    QMutexLocker lock(&m_state->mutex);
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
            {
                QMutexLocker lock(&s->mutex);
                if (!s->engine) s->engine = new QJSEngine;
            }
            if (!s->loaded && !s->loadFailed) {
                s->loaded = load(*s);
                s->loadFailed = !s->loaded;
            }
            if (!s->loaded) return done(std::nullopt);
            QString before;
            {
                QMutexLocker lock(&s->mutex);
                s->engine->setInterrupted(false);
                s->running = id;
                before = s->beforeScript;
            }
            started();
            if (!before.isEmpty()) s->engine->evaluate(before);
            QJSValue options = s->engine->newObject();
            options.setProperty(QStringLiteral("language"), language);
            options.setProperty(QStringLiteral("ignoreIllegals"), true);
            const QJSValue result =
                s->hljs.property(QStringLiteral("highlight")).callWithInstance(s->hljs, {QJSValue(code), options});
            bool interrupted = false;
            {
                QMutexLocker lock(&s->mutex);
                interrupted = s->engine->isInterrupted();
                s->engine->setInterrupted(false);
                s->running = 0;
            }
            if (interrupted || result.isError() || !result.isObject()) {
                if (!interrupted) qWarning("Kelto code highlighting failed: %s", qPrintable(result.toString()));
                return done(std::nullopt);
            }

            done(runsFromHtml(result.property(QStringLiteral("value")).toString(), code));
        },
        Qt::QueuedConnection);
}

std::optional<HighlightedCode> HighlightJsWorker::runsFromHtml(const QString& html, const QString& code) {
    HighlightedCode out;
    QString text;
    std::vector<QString> stack;  // class attributes, outermost first
    auto emitText = [&](QStringView escaped) {
        const QString piece = unescape(escaped);
        if (piece.isEmpty()) return;
        QString cls;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (const std::optional<QString> themed = KeltoCodeHighlighter::themedClassOf(*it)) {
                cls = *themed;
                break;
            }
        }
        if (!out.runs.empty() && out.runs.back().tokenClass == cls &&
            out.runs.back().start + out.runs.back().length == text.size()) {
            out.runs.back().length += piece.size();
        } else {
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
    if (text != code) return std::nullopt;
    return out;
}

}  // namespace kelto
