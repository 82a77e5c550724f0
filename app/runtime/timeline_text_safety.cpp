#include "app/runtime/timeline_text_safety.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "engine/text.h"

namespace kelto {

namespace {

constexpr qsizetype kMaxTextUnits = 12000;
constexpr int kMaxItems = 40;
constexpr int kMaxDepth = 5;

const QString kTruncated = QStringLiteral("[内容已截断]");
const QString kRedacted = QStringLiteral("[redacted]");

template <class Text>
bool oneOfWords(const Text& s, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (s == QLatin1String(w)) return true;
    }
    return false;
}

// What a text holds that a redaction pattern cannot match without, found in
// one pass: each character folded as Qt's case-insensitive search folds it
// (the Kelvin sign is a "k", the long s an "s"); one that does not fold to
// ASCII matches no letter of the patterns' words.
struct RedactionNeeds {
    bool bearer = false;       // "bearer", any case
    bool keyValue = false;     // "=" or ":" and a secret's name, any case
    bool providerKey = false;  // "sk-", exactly
};

// Whether case-folded text holds a word the key-value pattern looks for.
bool holdsKeyWord(std::string_view lower) {
    for (const char* word : {"key", "token", "password", "secret", "authorization"}) {
        if (lower.find(word) != std::string_view::npos) return true;
    }
    return false;
}

RedactionNeeds redactionNeeds(QStringView text) {
    QVarLengthArray<char, 512> folded(text.size());
    bool separator = false;
    RedactionNeeds needs;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'=' || c == u':') separator = true;
        if (c == u'-' && i >= 2 && text[i - 1] == u'k' && text[i - 2] == u's') needs.providerKey = true;
        const char32_t f = c < 0x80 ? char32_t(c) : QChar::toCaseFolded(char32_t(c));
        folded[i] = f < 0x80 ? char(f >= 'A' && f <= 'Z' ? f + 32 : f) : '\x01';
    }
    const std::string_view lower(folded.constData(), std::size_t(folded.size()));
    needs.bearer = lower.find("bearer") != std::string_view::npos;
    needs.keyValue = separator && holdsKeyWord(lower);
    return needs;
}

// `redactionNeeds` for ASCII text, where case folds within ASCII.
RedactionNeeds asciiNeeds(QStringView text) {
    RedactionNeeds needs;
    bool separator = false;
    bool b = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        separator = separator || c == u'=' || c == u':';
        b = b || (c | 0x20) == u'b';
        if (c == u'-' && i >= 2 && text[i - 1] == u'k' && text[i - 2] == u's') needs.providerKey = true;
    }
    // Most texts hold neither a "b" nor a separator: no word to look for.
    if (!separator && !b) return needs;
    QVarLengthArray<char, 512> folded(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = char(text[i].unicode());
        folded[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    const std::string_view lower(folded.constData(), std::size_t(folded.size()));
    needs.bearer = b && lower.find("bearer") != std::string_view::npos;
    needs.keyValue = separator && holdsKeyWord(lower);
    return needs;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    // ASCII folding only, as the pattern's own case-insensitive match does
    // whatever the locale (std::tolower follows it).
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    return out;
}

// The secret-key test of `secretKeyPattern` for an ASCII key, without the
// regular expression.
bool isSecretAsciiKey(std::string_view key) {
    // One pass: at each place, only the words that begin with its letter.
    // Keys are read for every member of every event, so no copy either.
    const auto lowerAt = [key](std::size_t i) {
        const char c = key[i];
        return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    };
    const auto wordAt = [&](std::size_t i, std::string_view word) {
        if (i + word.size() > key.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (lowerAt(i + k) != word[k]) return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        switch (lowerAt(i)) {
            case 'p':
                if (wordAt(i, "password")) return true;
                break;
            case 's':
                if (wordAt(i, "secret")) return true;
                break;
            case 't':
                if (wordAt(i, "token")) return true;
                break;
            case 'c':
                if (wordAt(i, "cookie")) return true;
                break;
            case 'a':
                if (wordAt(i, "authorization")) return true;
                // "api.?key": any one character but a line feed may stand between.
                if (wordAt(i, "api") &&
                    (wordAt(i + 3, "key") || (i + 3 < key.size() && key[i + 3] != '\n' && wordAt(i + 4, "key")))) {
                    return true;
                }
                break;
            default: break;
        }
    }
    if (key.size() > 4) return false;
    const std::string lower = asciiLower(key);
    return lower == "env" || lower == "env\n";  // "$" also matches before a final line feed
}

bool isSecretKey(const std::string& key) {
    static const QRegularExpression secretKeyPattern(
        QStringLiteral("password|secret|token|api.?key|authorization|cookie|^env$"),
        QRegularExpression::CaseInsensitiveOption);
    if (isAscii(key)) return isSecretAsciiKey(key);
    return secretKeyPattern.match(jsonToQString(key)).hasMatch();
}

// Whether an ASCII text passes `timelineRedact` unchanged.
// Whether UTF-8 text read as a QString passes `timelineRedact` and
// `stripProviderMarkup` unchanged, in one pass over its bytes: what a
// pattern cannot match without (its words, in any ASCII case; "sk-"; a
// separator) and the markup's "｜｜". Non-ASCII bytes match no letter but
// the Kelvin sign and the long s, which the patterns' search folds onto
// "k" and "s": those send the text the long way. UTF-8 never takes fewer
// bytes than UTF-16 units, so a text short enough here needs no cut.
bool textNeedsNoChange(std::string_view text) {
    if (text.size() > std::size_t(kMaxTextUnits)) return false;
    const std::size_t n = text.size();
    const auto wordAt = [&](std::size_t i, std::string_view word) {
        if (n - i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            const char c = text[i + k];
            if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != word[k]) return false;
        }
        return true;
    };
    bool separator = false;
    bool keyWord = false;
    for (std::size_t i = 0; i < n; ++i) {
        switch (static_cast<unsigned char>(text[i])) {
            case '=':
            case ':': separator = true; break;
            case 'b':
            case 'B':
                if (wordAt(i, "bearer")) return false;
                break;
            case 's':
                if (text.substr(i, 3) == "sk-") return false;
                [[fallthrough]];
            case 'S': keyWord = keyWord || wordAt(i, "secret"); break;
            case 'k':
            case 'K': keyWord = keyWord || wordAt(i, "key"); break;
            case 't':
            case 'T': keyWord = keyWord || wordAt(i, "token"); break;
            case 'p':
            case 'P': keyWord = keyWord || wordAt(i, "password"); break;
            case 'a':
            case 'A': keyWord = keyWord || wordAt(i, "authorization"); break;
            case 0xE2:
                if (text.substr(i, 3) == "\xE2\x84\xAA") return false;  // K
                break;
            case 0xC5:
                if (text.substr(i, 2) == "\xC5\xBF") return false;  // ſ
                break;
            case 0xEF:
                if (text.substr(i, 6) == "\xEF\xBD\x9C\xEF\xBD\x9C") return false;  // ｜｜
                break;
            default: break;
        }
    }
    return !(separator && keyWord);
}

bool isAsciiView(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The patterns of `timelineRedact` by hand, for ASCII text (where no case
// folding reaches past ASCII): each a left-to-right pass of non-overlapping
// matches, as QString::replace runs them.
class AsciiRedaction {
public:
    static QString apply(const QString& input) {
        RedactionNeeds needs = asciiNeeds(input);
        QString text = input;
        if (needs.bearer) {
            text = pass(text, bearerAt, [](QStringView, QString& out) { out += u"Bearer [redacted]"; });
            needs = asciiNeeds(text);
        }
        if (needs.keyValue) {
            text = pass(text, keyValueAt, [](QStringView name, QString& out) {
                out += name;
                out += u"=[redacted]";
            });
            needs.providerKey = text.contains(QLatin1String("sk-"));
        }
        if (needs.providerKey)
            text = pass(text, providerKeyAt, [](QStringView, QString& out) { out += u"[redacted]"; });
        return text;
    }

private:
    // A match at `i`: its end and the end of the captured name, or none.
    struct Match {
        qsizetype end = -1;
        qsizetype nameEnd = -1;
    };
    using Matcher = Match (*)(QStringView, qsizetype);

    template <class Write>
    static QString pass(const QString& input, Matcher matchAt, Write write) {
        const QStringView text(input);
        QString out;
        qsizetype copied = 0;
        for (qsizetype i = 0; i < text.size();) {
            const Match m = matchAt(text, i);
            if (m.end < 0) {
                ++i;
                continue;
            }
            if (out.isNull()) out.reserve(text.size() + 16);
            out += text.mid(copied, i - copied);
            write(text.mid(i, m.nameEnd - i), out);
            i = copied = m.end;
        }
        if (out.isNull()) return input;
        out += text.mid(copied);
        return out;
    }

    static bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
    static bool isWord(char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    }
    static char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
    // Whether `word` (lower case) stands at `i`, in any case.
    static bool wordAt(QStringView text, qsizetype i, std::string_view word) {
        if (i + qsizetype(word.size()) > text.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (lower(text[i + qsizetype(k)].unicode()) != char16_t(word[k])) return false;
        }
        return true;
    }
    static bool atWordStart(QStringView text, qsizetype i) { return i == 0 || !isWord(text[i - 1].unicode()); }

    // \bBearer[spaces]+[^spaces"']+
    static Match bearerAt(QStringView text, qsizetype i) {
        if (lower(text[i].unicode()) != u'b' || !atWordStart(text, i) || !wordAt(text, i, "bearer")) return {};
        qsizetype j = i + 6;
        const qsizetype spaces = j;
        while (j < text.size() && isSpace(text[j].unicode())) ++j;
        if (j == spaces) return {};
        const qsizetype value = j;
        while (j < text.size() && !isSpace(text[j].unicode()) && text[j] != u'"' && text[j] != u'\'') ++j;
        if (j == value) return {};
        return {j, j};
    }

    // A name with an optional "_" or "-" before its second part.
    static qsizetype joinedNameAt(QStringView text, qsizetype i, std::string_view first, std::string_view second) {
        if (!wordAt(text, i, first)) return -1;
        qsizetype j = i + qsizetype(first.size());
        if (j < text.size() && (text[j] == u'_' || text[j] == u'-') && wordAt(text, j + 1, second))
            return j + 1 + qsizetype(second.size());
        return wordAt(text, j, second) ? j + qsizetype(second.size()) : -1;
    }

    // (api[_-]?key|access[_-]?token|refresh[_-]?token|password|secret|authorization)
    // [spaces]*[=:][spaces]*["']?[^spaces"'&,}]+
    static Match keyValueAt(QStringView text, qsizetype i) {
        qsizetype name = -1;
        switch (lower(text[i].unicode())) {
            case u'a':
                name = joinedNameAt(text, i, "api", "key");
                if (name < 0) name = joinedNameAt(text, i, "access", "token");
                if (name < 0 && wordAt(text, i, "authorization")) name = i + 13;
                break;
            case u'r': name = joinedNameAt(text, i, "refresh", "token"); break;
            case u'p':
                if (wordAt(text, i, "password")) name = i + 8;
                break;
            case u's':
                if (wordAt(text, i, "secret")) name = i + 6;
                break;
            default: return {};
        }
        if (name < 0) return {};
        qsizetype j = name;
        while (j < text.size() && isSpace(text[j].unicode())) ++j;
        if (j == text.size() || (text[j] != u'=' && text[j] != u':')) return {};
        ++j;
        while (j < text.size() && isSpace(text[j].unicode())) ++j;
        if (j < text.size() && (text[j] == u'"' || text[j] == u'\'')) ++j;
        const qsizetype value = j;
        while (j < text.size()) {
            const char16_t c = text[j].unicode();
            if (isSpace(c) || c == u'"' || c == u'\'' || c == u'&' || c == u',' || c == u'}') break;
            ++j;
        }
        if (j == value) return {};
        return {j, name};
    }

    // \bsk-[A-Za-z0-9_-]{12,}
    static Match providerKeyAt(QStringView text, qsizetype i) {
        if (text[i] != u's' || i + 3 > text.size() || text[i + 1] != u'k' || text[i + 2] != u'-' ||
            !atWordStart(text, i))
            return {};
        qsizetype j = i + 3;
        while (j < text.size() && (isWord(text[j].unicode()) || text[j] == u'-')) ++j;
        if (j - (i + 3) < 12) return {};
        return {j, j};
    }
};

// The redactions last made on this thread. A run repeats its secrets: a
// plan's step titles come again with each revision, a step's arguments at
// its start and at its end. Only texts that changed are kept, and only
// short ones, so a miss costs a few length checks.
template <class Text, class Result>
class RecentRedactions {
public:
    static constexpr std::size_t kMaxKeptUnits = 2048;

    const Result* find(const Text& input) const {
        for (std::size_t i = 0; i < m_count; ++i) {
            const auto& [given, redacted] = m_slots[i];
            if (given.size() == input.size() && given == input) return &redacted;
        }
        return nullptr;
    }
    void keep(const Text& input, const Result& redacted) {
        if (std::size_t(input.size()) > kMaxKeptUnits) return;
        m_slots[m_next] = {input, redacted};
        m_next = (m_next + 1) % m_slots.size();
        m_count = std::max(m_count, m_next == 0 ? m_slots.size() : m_next);
    }

private:
    std::array<std::pair<Text, Result>, 8> m_slots;
    std::size_t m_next = 0;
    std::size_t m_count = 0;  // slots in use
};

QString redactUncached(const QString& input);

}  // namespace

bool timelineTextIsSafe(std::string_view text) { return textNeedsNoChange(text); }

QString timelineRedact(const QString& input) {
    thread_local RecentRedactions<QString, QString> recent;
    if (const QString* known = recent.find(input)) return *known;
    QString out = redactUncached(input);
    // An unchanged text comes back sharing the input's characters.
    if (out.constData() != input.constData()) recent.keep(input, out);
    return out;
}

namespace {

QString redactUncached(const QString& input) {
    static const QRegularExpression bearer(
        QStringLiteral("\\bBearer[" KELTO_ECMA_SPACE "]+[^" KELTO_ECMA_SPACE "\"']+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyValue(
        QStringLiteral(
            "(api[_-]?key|access[_-]?token|refresh[_-]?token|password|secret|authorization)[" KELTO_ECMA_SPACE "]"
            "*[=:][" KELTO_ECMA_SPACE "]*[\"']?[^" KELTO_ECMA_SPACE "\"'&,}]+"),
        QRegularExpression::CaseInsensitiveOption);
    // The widespread provider secret-key form.
    static const QRegularExpression providerKey(QStringLiteral("\\bsk-[A-Za-z0-9_-]{12,}"));

    // Each pattern runs only when the text holds what it cannot match
    // without: nearly every text has no secret, and this runs for every
    // string of every event. `redactionNeeds` folds case as the patterns do
    // (K and ſ included).
    if (isAsciiView(input)) {
        QString text = AsciiRedaction::apply(input);
        if (text.size() > kMaxTextUnits)
            text = text::cutUtf16(text, kMaxTextUnits) + QStringLiteral("\n[内容过长，已截断]");
        return text;
    }
    RedactionNeeds needs = redactionNeeds(input);
    if (!needs.bearer && !needs.keyValue && !needs.providerKey && input.size() <= kMaxTextUnits) return input;
    QString text = input;
    if (needs.bearer) {
        text.replace(bearer, QStringLiteral("Bearer [redacted]"));
        needs = redactionNeeds(text);
    }
    if (needs.keyValue) {
        text.replace(keyValue, QStringLiteral("\\1=[redacted]"));
        needs.providerKey = text.contains(QLatin1String("sk-"));
    }
    if (needs.providerKey) text.replace(providerKey, kRedacted);
    if (text.size() > kMaxTextUnits)
        text = text::cutUtf16(text, kMaxTextUnits) + QStringLiteral("\n[内容过长，已截断]");
    return text;
}

}  // namespace

QString stripProviderMarkup(const QString& input) {
    static const QString marker = QStringLiteral("｜｜");
    if (!input.contains(marker)) return input;
    static const QRegularExpression tag(
        QStringLiteral("<[^<>]*｜｜[" KELTO_ECMA_SPACE "]*[A-Za-z_]+[" KELTO_ECMA_SPACE "]*｜｜[^<>]*>"));
    static const QRegularExpression blanksBeforeBreak(QStringLiteral("[ \\t]+(?=\\n)"));
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    QString text = input;
    text.remove(tag);
    text.remove(blanksBeforeBreak);
    text.replace(manyBreaks, QStringLiteral("\n\n"));
    return text::trimmed(text);
}

namespace {

// Whether a text value's safe form is its own bytes: well-formed UTF-8
// without a leading byte-order mark reads back as itself.
bool textIsSafeAsIs(std::string_view text) {
    if (!textNeedsNoChange(text)) return false;
    return isAscii(text) || (!text.starts_with("\xEF\xBB\xBF") &&
                             text::firstInvalidUtf8(QByteArrayView(text.data(), qsizetype(text.size()))) < 0);
}

// Whether `timelineSafeValue(value, depth)` is `value` itself: nothing too
// deep or too long, no secret key, every text ASCII and unchanged by
// redaction. Such a value is copied whole rather than rebuilt.
bool isSafeAsIs(const Json& value, int depth) {
    if (depth > kMaxDepth) return false;
    switch (value.type()) {
        case Json::value_t::string: return textIsSafeAsIs(value.get_ref<const std::string&>());
        case Json::value_t::array: {
            const auto& items = value.get_ref<const Json::array_t&>();
            if (items.size() > std::size_t(kMaxItems)) return false;
            return std::all_of(items.begin(), items.end(),
                               [depth](const Json& item) { return isSafeAsIs(item, depth + 1); });
        }
        case Json::value_t::object: {
            const auto& members = value.get_ref<const Json::object_t&>();
            if (members.size() > std::size_t(kMaxItems)) return false;
            return std::all_of(members.begin(), members.end(), [depth](const auto& member) {
                return !isSecretKey(member.first) && isSafeAsIs(member.second, depth + 1);
            });
        }
        default: return true;
    }
}

}  // namespace

Json timelineSafeValue(const Json& value, int depth) {
    if (depth > kMaxDepth) return qStringToJson(kTruncated);
    if ((value.is_object() || value.is_array()) && isSafeAsIs(value, depth)) return value;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (textIsSafeAsIs(text)) return value;
        // The same texts as `timelineRedact` keeps, without reading them again.
        thread_local RecentRedactions<std::string, Json> recent;
        if (const Json* known = recent.find(text)) return *known;
        Json out = qStringToJson(timelineRedact(jsonToQString(text)));
        recent.keep(text, out);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(std::min<std::size_t>(value.size(), kMaxItems));
        int n = 0;
        for (const auto& item : value) {
            if (n++ >= kMaxItems) break;
            out.push_back(timelineSafeValue(item, depth + 1));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        out.get_ref<Json::object_t&>().reserve(std::min<std::size_t>(value.size(), kMaxItems));
        int n = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (n++ >= kMaxItems) break;
            // The keys are the source's, so each is new here.
            auto& members = out.get_ref<Json::object_t&>();
            if (isSecretKey(it.key())) {
                members.emplace(it.key(), Json(qStringToJson(kRedacted)));
            } else {
                members.emplace(it.key(), timelineSafeValue(it.value(), depth + 1));
            }
        }
        return out;
    }
    return value;
}

namespace {

// For QString and for ASCII bytes alike.
template <class Text>
QString resultStatusOf(const Text& status, const Text& errorCode) {
    if (errorCode == QLatin1String("command_timeout")) return QStringLiteral("timed_out");
    if (errorCode == QLatin1String("aborted")) return QStringLiteral("cancelled");
    if (errorCode.contains(QLatin1String("permission_blocked")) || status == QLatin1String("denied")) {
        return QStringLiteral("denied");
    }
    if (oneOfWords(status, {"success", "ok", "completed", "done"})) return QStringLiteral("completed");
    if (oneOfWords(status, {"cancelled", "aborted"})) return QStringLiteral("cancelled");
    if (oneOfWords(status, {"running", "started"})) return QStringLiteral("running");
    if (oneOfWords(status, {"waiting", "waiting_for_user", "blocked"})) return QStringLiteral("waiting");
    if (oneOfWords(status, {"fail", "failed", "error"})) return QStringLiteral("failed");
    if (errorCode.isEmpty()) return QStringLiteral("unknown");
    return QStringLiteral("failed");
}

}  // namespace

QString timelineResultStatus(const QString& status, const QString& errorCode) {
    return resultStatusOf(status, errorCode);
}

QString timelineResultStatus(QLatin1StringView status, QLatin1StringView errorCode) {
    return resultStatusOf(status, errorCode);
}

}  // namespace kelto
