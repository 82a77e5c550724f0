/*
 * Sends code to a highlighting worker and turns token classes into looks. answerFor reads the
 * cache; request starts one job per language and code, and later requests for the same pair join
 * it. The worker's callbacks post back to this object's thread, where finish stores the answer and
 * then runs the waiting callbacks. The cache, the waiter lists and the timeouts have no lock, so
 * the public calls belong on that thread too. The static functions need no instance: they resolve
 * fence names and class words and pick a look for a palette.
 */
#include "app/conversation/kelto_code_highlighter.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include "engine/text.h"

namespace kelto {
namespace {

// The top byte is the alpha, FF here, so lookOf uses these colours without opaque(). The string
// pair also serves additions.
constexpr QRgb kStringDark = 0xFF67D3A0;
constexpr QRgb kStringLight = 0xFF2D8A5D;
constexpr QRgb kNumberDark = 0xFFE3B765;
constexpr QRgb kNumberLight = 0xFF946A14;
constexpr QRgb kDeletionDark = 0xFFFF9080;
constexpr QRgb kDeletionLight = 0xFFC0402C;

// A plain word and an unknown word both end in the base style, but kindOf finds the plain one, so
// it ends the search in themedClassOf, while an unknown word lets the search go on.
enum class TokenKind { comment, keyword, string, number, title, deletion, addition, plain };

std::optional<TokenKind> kindOf(const QString& cls) {
    // Never destroyed: the highlighting worker may still read it while the
    // program's statics are torn down.
    static const QHash<QString, TokenKind>& table = *[] {
        auto* made = new QHash<QString, TokenKind>;
        QHash<QString, TokenKind>& t = *made;
        for (const char* c : {"comment", "quote"}) t.insert(QLatin1String(c), TokenKind::comment);
        for (const char* c : {"keyword", "built_in", "literal", "type", "meta", "selector-tag"})
            t.insert(QLatin1String(c), TokenKind::keyword);
        for (const char* c : {"string", "regexp", "attr", "attribute", "symbol"})
            t.insert(QLatin1String(c), TokenKind::string);
        for (const char* c : {"number", "bullet", "link"}) t.insert(QLatin1String(c), TokenKind::number);
        for (const char* c : {"title", "section", "name", "class", "function"})
            t.insert(QLatin1String(c), TokenKind::title);
        t.insert(QStringLiteral("deletion"), TokenKind::deletion);
        t.insert(QStringLiteral("addition"), TokenKind::addition);
        for (const char* c : {"variable", "params", "operator", "punctuation"})
            t.insert(QLatin1String(c), TokenKind::plain);
        return made;
    }();
    const auto it = table.constFind(cls);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

QColor opaque(QColor c) {
    c.setAlpha(255);
    return c;
}

KeltoCodeHighlighter* g_instance = nullptr;

}  // namespace

QString KeltoCodeHighlighter::defaultDir() {
    // A variable set to an empty string counts as unset. cleanPath folds the "..", so a program in
    // /opt/app/bin gives /opt/app/share/kelto/highlight; whether that folder exists is not checked
    // here.
    QString fromEnv = qEnvironmentVariable("KELTO_HIGHLIGHT_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kelto/highlight"));
}

KeltoCodeHighlighter& KeltoCodeHighlighter::instance() {
    // The check takes no lock, so calls belong on one thread.
    if (!g_instance) {
        g_instance = new KeltoCodeHighlighter(defaultDir());
        // The worker thread must stop before the application goes.
        qAddPostRoutine([] {
            // Runs while the application object is being destroyed; references handed out earlier
            // are dead from here on. Clearing the pointer keeps a later call from returning the
            // deleted object.
            delete g_instance;
            g_instance = nullptr;
        });
    }
    return *g_instance;
}

KeltoCodeHighlighter::KeltoCodeHighlighter(QString dir, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<HighlightJsWorker>(std::move(dir))) {
    // QCache starts with a maximum cost of 100 and deletes on insertion what costs more. finish
    // counts in bytes, so the limit has to be raised before the first answer arrives.
    m_cache.setMaxCost(kCacheBytes);
}

KeltoCodeHighlighter::~KeltoCodeHighlighter() = default;

// The zero character keeps the two parts apart: without it, "c" with "ppx" and "cpp" with "x"
// would share the key "cppx".
QString KeltoCodeHighlighter::keyOf(const QString& language, const QString& code) { return language + QChar(0) + code; }

const KeltoCodeHighlighter::Answer* KeltoCodeHighlighter::answerFor(const QString& language,
                                                                    const QString& code) const {
    // The cache owns the answer, so the pointer holds only until an insertion evicts it. The
    // lookup also marks the entry as recently used.
    return m_cache.object(keyOf(language, code));
}

bool KeltoCodeHighlighter::isPending(const QString& language, const QString& code) const {
    return m_waiting.contains(keyOf(language, code));
}

bool KeltoCodeHighlighter::isRegistered() const { return m_worker->loadMillis() > 0; }

qint64 KeltoCodeHighlighter::loadMillis() const { return m_worker->loadMillis(); }

void KeltoCodeHighlighter::request(const QString& language, const QString& code, QObject* context,
                                   std::function<void()> done) {
    const QString key = keyOf(language, code);
    // A known answer, failed ones included, returns without running `done`, so the caller has to
    // read answerFor itself.
    if (m_cache.contains(key)) return;
    auto waiting = m_waiting.find(key);
    const bool first = waiting == m_waiting.end();
    // The first request for a key makes the waiter list and starts the job; the list's presence is
    // also what isPending reports. Later requests only add themselves to it.
    if (first) waiting = m_waiting.insert(key, {});
    waiting->push_back(Waiter{context, std::move(done)});
    if (!first) return;
    const quint64 id = m_nextId++;
    QPointer<KeltoCodeHighlighter> self(this);
    m_worker->highlight(
        id, code, language,
        [self, id] {
            // The timeout starts when the worker makes this call, not at the request, so time
            // spent before it does not count. The queued call brings the work to this object's
            // thread, where m_timeouts lives.
            QMetaObject::invokeMethod(
                self.data(),
                [self, id] {
                    if (!self) return;
                    self->m_timeouts[id] = Clock::current().singleShot(
                        kTimeoutMs, [self, id] { self->m_worker->interrupt(id); }, self.data());
                },
                Qt::QueuedConnection);
        },
        [self, id, key](std::optional<HighlightedCode> result) {
            // Queued like the start call, so finish never runs inside the worker's callback. The
            // lambda is mutable so that the result can be moved on instead of copied.
            QMetaObject::invokeMethod(
                self.data(),
                [self, id, key, result = std::move(result)]() mutable {
                    if (self) self->finish(id, key, std::move(result));
                },
                Qt::QueuedConnection);
        });
}

void KeltoCodeHighlighter::finish(quint64 id, const QString& key, std::optional<HighlightedCode> code) {
    // Dropped first, so that no timer is kept for a finished job.
    m_timeouts.erase(id);
    // Two bytes per UTF-16 unit of the key, the runs, and 64 for overhead. A failed answer for
    // "js" with 97 characters has a key of 100 units and costs 200 + 0 + 64 = 264.
    const qsizetype cost = key.size() * 2 + (code ? qsizetype(code->runs.size() * sizeof(HighlightRun)) : 0) + 64;
    // The cost is capped at the cache's limit because QCache would delete a dearer answer at once.
    // A failure is stored as well, which stops the same code from being tried again while the
    // entry stays.
    m_cache.insert(key, new Answer{std::move(code)}, std::min(cost, kCacheBytes));
    // Taken out before the callbacks run, so a callback may call request again without changing
    // the list being walked. The answer is already in the cache by then.
    const std::vector<Waiter> waiters = m_waiting.take(key);
    for (const Waiter& w : waiters) {
        // A waiter whose context is gone, or was null from the start, is skipped.
        if (w.context && w.done) w.done();
    }
}

const std::vector<KeltoCodeHighlighter::Language>& KeltoCodeHighlighter::languages() {
    static const std::vector<Language> table = {
        {"bash", "bash"},
        {"sh", "bash"},
        {"shell", "bash"},
        {"zsh", "bash"},
        {"c", "c"},
        {"cpp", "cpp"},
        {"c++", "cpp"},
        {"css", "css"},
        {"dart", "dart"},
        {"diff", "diff"},
        {"go", "go"},
        {"html", "xml"},
        {"xml", "xml"},
        {"java", "java"},
        {"javascript", "javascript"},
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"json", "json"},
        {"kotlin", "kotlin"},
        {"markdown", "markdown"},
        {"md", "markdown"},
        {"objectivec", "objectivec"},
        {"php", "php"},
        {"python", "python"},
        {"py", "python"},
        {"ruby", "ruby"},
        {"rust", "rust"},
        {"rs", "rust"},
        {"sql", "sql"},
        {"swift", "swift"},
        {"toml", "ini"},
        {"ini", "ini"},
        {"typescript", "typescript"},
        {"ts", "typescript"},
        {"tsx", "typescript"},
        {"yaml", "yaml"},
        {"yml", "yaml"},
    };
    return table;
}

QStringList KeltoCodeHighlighter::modes() {
    QStringList out;
    for (const Language& l : languages()) {
        const QString mode = QLatin1String(l.mode);
        // Several names share a mode, such as "sh" and "zsh" with "bash"; only the first adds it.
        if (!out.contains(mode)) out.append(mode);
    }
    return out;
}

std::optional<QString> KeltoCodeHighlighter::modeOf(const QString& name) {
    for (const Language& l : languages()) {
        if (name == QLatin1String(l.name)) return QString::fromLatin1(l.mode);
    }
    return std::nullopt;
}

std::optional<QString> KeltoCodeHighlighter::languageOf(const QString& classAttribute) {
    static const QRegularExpression spaces(QStringLiteral("[" KELTO_ECMA_SPACE "]+"));
    const QString prefix = QStringLiteral("language-");
    for (const QString& part : classAttribute.split(spaces, Qt::SkipEmptyParts)) {
        if (!part.startsWith(prefix)) continue;
        const QString name = part.mid(prefix.size()).toLower();
        // Returns the fence name and not its mode: "language-foo language-PY" skips "foo" and
        // gives "py", which modeOf maps to "python".
        if (modeOf(name)) return name;
    }
    return std::nullopt;
}

std::optional<CodeTokenLook> KeltoCodeHighlighter::lookOf(const QString& tokenClass, const KeltoPalette& palette) {
    const std::optional<TokenKind> kind = kindOf(tokenClass);
    if (!kind) return std::nullopt;
    const bool dark = palette.isDarkSurface();
    CodeTokenLook look;
    switch (*kind) {
        case TokenKind::comment:
            look.color = opaque(palette.inkDim);
            look.italic = true;
            break;
        case TokenKind::keyword: look.color = opaque(palette.skyDeep); break;
        case TokenKind::string:
        case TokenKind::addition: look.color = QColor::fromRgba(dark ? kStringDark : kStringLight); break;
        case TokenKind::number: look.color = QColor::fromRgba(dark ? kNumberDark : kNumberLight); break;
        case TokenKind::title:
            look.color = opaque(palette.ink);
            look.weight = 700;
            break;
        case TokenKind::deletion: look.color = QColor::fromRgba(dark ? kDeletionDark : kDeletionLight); break;
        // Same result as an unknown class, so the caller keeps the base style.
        case TokenKind::plain: return std::nullopt;
    }
    return look;
}

std::optional<QString> KeltoCodeHighlighter::themedClassOf(const QString& spanClasses) {
    for (QString word : spanClasses.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Both affixes go before the lookup: "hljs-built_in" becomes "built_in", with its inner
        // underscore kept, and "function_" becomes "function".
        if (word.startsWith(QLatin1String("hljs-"))) word.remove(0, 5);
        while (word.endsWith(QLatin1Char('_'))) word.chop(1);
        // The first known word wins, even a plain one: "hljs-variable" gives "variable", for which
        // lookOf then returns none.
        if (kindOf(word)) return word;
    }
    return std::nullopt;
}

QString KeltoCodeHighlighter::codeTextOf(const QString& elementText) {
    if (elementText.endsWith(QLatin1Char('\n'))) return elementText.chopped(1);
    return elementText;
}

}  // namespace kelto
