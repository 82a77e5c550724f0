// The highlighter module: highlight.js run by Qt's JavaScript engine, kept
// out of the interface library so that Qt Qml loads with the first
// highlighted block, not at start.

#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>

#include "app/conversation/highlight_js_engine.h"

namespace kelto {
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

// The engine's compiler remarks on the library's hoisted variables by the
// hundred; they are no failures.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

void quietCompiler(QLoggingCategory* category) {
    if (g_previousFilter) g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

class QtHighlightJsEngine final : public HighlightJsEngine {
public:
    QtHighlightJsEngine() {
        static const bool quiet = [] {
            g_previousFilter = QLoggingCategory::installFilter(quietCompiler);
            return true;
        }();
        (void)quiet;
    }

    bool load(const QString& dir, const QStringList& modes, const QList<Language>& languages) override {
        bool ok = false;
        const QString core = readSource(dir + QStringLiteral("/core.js"), &ok);
        if (!ok) return false;
        m_hljs = evaluateModule(m_engine, core, QStringLiteral("core.js"));
        if (m_hljs.isError() || !m_hljs.property(QStringLiteral("registerLanguage")).isCallable()) return false;
        QJSValue registerLanguage = m_hljs.property(QStringLiteral("registerLanguage"));
        QHash<QString, QJSValue> functions;
        for (const QString& mode : modes) {
            const QString source = readSource(dir + QStringLiteral("/languages/") + mode + QStringLiteral(".js"), &ok);
            if (!ok) return false;
            const QJSValue fn = evaluateModule(m_engine, source, mode + QStringLiteral(".js"));
            if (fn.isError() || !fn.isCallable()) return false;
            functions.insert(mode, fn);
        }
        // Every fence name is a language of its own, sharing its row's mode.
        for (const Language& l : languages) {
            const QJSValue r = registerLanguage.callWithInstance(m_hljs, {QJSValue(l.name), functions.value(l.mode)});
            if (r.isError()) return false;
        }
        return true;
    }

    std::optional<QString> highlight(const QString& code, const QString& language, const QString& before) override {
        if (!before.isEmpty()) m_engine.evaluate(before);
        QJSValue options = m_engine.newObject();
        options.setProperty(QStringLiteral("language"), language);
        options.setProperty(QStringLiteral("ignoreIllegals"), true);
        const QJSValue result =
            m_hljs.property(QStringLiteral("highlight")).callWithInstance(m_hljs, {QJSValue(code), options});
        if (m_engine.isInterrupted()) return std::nullopt;
        if (result.isError() || !result.isObject()) {
            qWarning("Kelto code highlighting failed: %s", qPrintable(result.toString()));
            return std::nullopt;
        }
        return result.property(QStringLiteral("value")).toString();
    }

    void setInterrupted(bool interrupted) override { m_engine.setInterrupted(interrupted); }
    bool isInterrupted() const override { return m_engine.isInterrupted(); }

private:
    QJSEngine m_engine;
    QJSValue m_hljs;
};

}  // namespace
}  // namespace kelto

extern "C" Q_DECL_EXPORT kelto::HighlightJsEngine* kelto_highlight_engine() { return new kelto::QtHighlightJsEngine(); }
