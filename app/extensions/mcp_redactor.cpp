/*
 * Hides the secret values of a configuration in texts and JSON events. The constructor gathers the
 * values from environment, headers, arguments and addresses, longest first, and builds two
 * matchers from them: UTF-16 for QString, UTF-8 for the strings inside events, so neither path
 * converts its text. `redact` runs one matcher over one text, while the event methods walk the
 * tree and treat each string alone. A matcher either scans once for all secrets or runs one
 * replacement per secret, depending on whether a secret shares a character with the marker.
 */
#include "app/extensions/mcp_redactor.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/extensions/mcp_configuration.h"
#include "app/extensions/mcp_url.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

// Shorter values are not hidden. The matcher also relies on this: `key` reads four units, and four
// UTF-16 units never give fewer than four UTF-8 bytes.
constexpr qsizetype kMinSecretUnits = 4;

// Finds every secret in one pass and resolves overlaps as replacing each
// secret in turn would: a secret only takes text no earlier secret took, and
// its own matches do not overlap. When a secret shares a character with the
// marker, a replacement could create a new match, so the replacements run one
// after the other instead.
template <typename Unit>
class SecretMatcher {
public:
    using Text = std::basic_string<Unit>;

    // Each secret must have at least four units, as `key` reads that many from it. The order of
    // `secrets` is their priority and stays unchanged; only the pairs of key and index are sorted.
    SecretMatcher(std::vector<Text> secrets, Text marker, bool sequential)
        : m_secrets(std::move(secrets)), m_marker(std::move(marker)), m_sequential(sequential) {
        m_filter.assign(kSlots / 64, 0);
        for (std::size_t i = 0; i < m_secrets.size(); ++i) {
            const std::uint64_t k = key(m_secrets[i].data());
            m_filter[slot(k) / 64] |= std::uint64_t(1) << (slot(k) % 64);
            m_keys.emplace_back(k, i);
        }
        // Sorted for the binary search in `replaceOnePass`; secrets with the same first four units
        // end up side by side.
        std::sort(m_keys.begin(), m_keys.end());
    }

    // Writes the redacted text to `out` and returns true when anything was
    // replaced; leaves `out` alone otherwise.
    bool redact(std::basic_string_view<Unit> text, Text& out) const {
        if (m_secrets.empty() || text.size() < kMinSecretUnits) return false;
        return m_sequential ? replaceInTurn(text, out) : replaceOnePass(text, out);
    }

private:
    // 65,536 slots, one bit each, in 1,024 words. `slot` keeps the top 16 bits of its product, so
    // this number and the shift by 48 belong together.
    static constexpr std::size_t kSlots = 1 << 16;

    static std::uint64_t key(const Unit* p) {
        std::uint64_t k = 0;
        // Four char16_t fill all 8 bytes, four chars fill 4 and the rest stays zero. memcpy,
        // unlike a cast, works at any alignment.
        std::memcpy(&k, p, kMinSecretUnits * sizeof(Unit));
        return k;
    }
    static std::uint32_t slot(std::uint64_t k) { return std::uint32_t((k * 0x9E3779B97F4A7C15ull) >> 48); }

    // Each secret searches the text left by the ones before it, markers included. With the secrets
    // "pass1" and "x[已隐", the text "xpass1" first becomes "x[已隐藏]", which now holds the second
    // secret, and ends as "[已隐藏]藏]".
    bool replaceInTurn(std::basic_string_view<Unit> text, Text& out) const {
        Text current(text);
        bool changed = false;
        for (const auto& secret : m_secrets) {
            std::size_t at = current.find(secret);
            if (at == Text::npos) continue;
            Text next;
            std::size_t from = 0;
            for (; at != Text::npos; at = current.find(secret, from)) {
                next.append(current, from, at - from);
                next += m_marker;
                // Goes on after the match, so "aaaa" is replaced once in "aaaaa" and one "a"
                // stays.
                from = at + secret.size();
            }
            next.append(current, from, Text::npos);
            current = std::move(next);
            changed = true;
        }
        if (changed) out = std::move(current);
        return changed;
    }

    bool replaceOnePass(std::basic_string_view<Unit> text, Text& out) const {
        const std::size_t n = text.size();
        const Unit* data = text.data();
        std::vector<std::vector<std::size_t>> found;
        for (std::size_t i = 0; i + kMinSecretUnits <= n; ++i) {
            const std::uint64_t k = key(data + i);
            const std::uint32_t s = slot(k);
            // A clear bit proves that no secret starts here. A set bit may come from another key
            // in the same slot, so the exact search follows.
            if (!(m_filter[s / 64] & (std::uint64_t(1) << (s % 64)))) continue;
            auto it = std::lower_bound(m_keys.begin(), m_keys.end(), std::pair<std::uint64_t, std::size_t>(k, 0));
            for (; it != m_keys.end() && it->first == k; ++it) {
                const Text& secret = m_secrets[it->second];
                // The length is compared first, or memcmp could read past the end of the text.
                if (secret.size() <= n - i && std::memcmp(secret.data(), data + i, secret.size() * sizeof(Unit)) == 0) {
                    // Sized at the first hit only, so an empty `found` means no match. Positions
                    // are added left to right, so each list ascends.
                    if (found.empty()) found.resize(m_secrets.size());
                    found[it->second].push_back(i);
                }
            }
        }
        if (found.empty()) return false;

        std::vector<std::uint8_t> taken(n, 0);
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        // Earlier secrets claim their text first. With "abcdef" before "cdefgh", the text
        // "abcdefgh" gives a span at 0 with length 6; the match at 2 touches taken units and is
        // dropped, leaving the marker and "gh".
        for (std::size_t idx = 0; idx < m_secrets.size(); ++idx) {
            const std::size_t len = m_secrets[idx].size();
            std::size_t ownEnd = 0;
            for (const std::size_t at : found[idx]) {
                if (at < ownEnd) continue;
                if (std::find(taken.begin() + std::ptrdiff_t(at), taken.begin() + std::ptrdiff_t(at + len), 1) !=
                    taken.begin() + std::ptrdiff_t(at + len)) {
                    continue;
                }
                std::fill(taken.begin() + std::ptrdiff_t(at), taken.begin() + std::ptrdiff_t(at + len), 1);
                spans.emplace_back(at, len);
                ownEnd = at + len;
            }
        }
        // Spans were collected secret by secret; the copy below needs them in text order. They
        // never overlap, so `at - from` cannot go below zero.
        std::sort(spans.begin(), spans.end());
        Text result;
        result.reserve(n);
        std::size_t from = 0;
        for (const auto& [at, len] : spans) {
            result.append(data + from, at - from);
            result += m_marker;
            from = at + len;
        }
        result.append(data + from, n - from);
        out = std::move(result);
        return true;
    }

    std::vector<Text> m_secrets;
    Text m_marker;
    bool m_sequential;
    // One bit per slot, set when a secret's first four units hash to it.
    std::vector<std::uint64_t> m_filter;
    std::vector<std::pair<std::uint64_t, std::size_t>> m_keys;
};

// Compared with case, unlike the header names below: a variable "Path" is not in the set and its
// value is hidden.
const QSet<QString>& environmentNamesKept() {
    static const QSet<QString> names{"PATH", "HOME", "USER",   "SHELL", "TMPDIR", "TEMP",
                                     "TMP",  "LANG", "LC_ALL", "PWD",   "TERM",   "NODE_ENV"};
    return names;
}

// Entries must be in lower case, as the caller lowers the name before it looks here.
const QSet<QString>& headerNamesKept() {
    static const QSet<QString> names{"accept", "content-type", "user-agent", "accept-language"};
    return names;
}

// A word may stand anywhere in the flag and in any case: "--API-Key" matches through "key".
bool namesSecretArgument(const QString& flag) {
    static const char* const words[] = {"key", "token", "secret", "password", "authorization", "credential"};
    const QString lower = flag.toLower();
    for (const char* w : words) {
        if (lower.contains(QLatin1String(w))) return true;
    }
    return false;
}

// Collects from switched-off connections too. The result may hold a value twice; the constructor
// decides about repeats.
QStringList gatherSecrets(const McpConfiguration& configuration) {
    QStringList values;
    for (const auto& connection : configuration.connections()) {
        const Json entry = connection.payload();
        if (const Json* env = jsonread::object(entry, "env")) {
            for (auto it = env->begin(); it != env->end(); ++it) {
                if (!it.value().is_string() || environmentNamesKept().contains(jsonToQString(it.key()))) continue;
                values << jsonToQString(it.value().get_ref<const std::string&>());
            }
        }
        if (const Json* headers = jsonread::object(entry, "headers")) {
            for (auto it = headers->begin(); it != headers->end(); ++it) {
                if (!it.value().is_string() || headerNamesKept().contains(jsonToQString(it.key()).toLower())) continue;
                const QString value = jsonToQString(it.value().get_ref<const std::string&>());
                values << value;
                // The token can show up without its scheme, so "Bearer abcd1234" gives the whole
                // value and "abcd1234"; 7 is the length of "bearer ".
                if (value.toLower().startsWith(QLatin1String("bearer "))) values << value.mid(7);
            }
        }
        const QStringList args = jsonread::stringList(entry, "args");
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& arg = args[i];
            if (!arg.startsWith(QLatin1Char('-'))) continue;
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            // Only the part before "=" is tested: "--token=abcd" gives "abcd", "--file=key.txt"
            // gives nothing. Without "=" the next argument is the value, and a flag that ends the
            // list has none.
            if (!namesSecretArgument(eq < 0 ? arg : arg.left(eq))) continue;
            if (eq >= 0) {
                values << arg.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                values << args[i + 1];
            }
        }
        if (!connection.local()) values << mcpurl::queryValues(jsonread::string(entry, "url"));
    }
    QStringList kept;
    for (const auto& v : values) {
        if (v.size() >= kMinSecretUnits) kept << v;
    }
    // Longest first, so a value that contains another is hidden whole; with "abcd1234" ahead,
    // "Bearer abcd1234" would keep its "Bearer ". The stable sort keeps the gathering order for
    // equal lengths.
    std::stable_sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return kept;
}

// Protocol words that must survive even when a secret has the same text. They count only under the
// keys of `keepsVocabulary`: with the secret "error", {"type": "error"} stays, {"message":
// "error"} is hidden.
const std::unordered_set<std::string_view>& vocabulary() {
    static const std::unordered_set<std::string_view> words{"result",
                                                            "stream",
                                                            "progress",
                                                            "permission_request",
                                                            "clarification_request",
                                                            "permission_pending",
                                                            "permission_resume_live",
                                                            "abort_ack",
                                                            "mcp_probe",
                                                            "error",
                                                            "tool_call",
                                                            "tool_result",
                                                            "tool_start",
                                                            "tool_end",
                                                            "text_delta",
                                                            "reasoning_delta",
                                                            "ready",
                                                            "starting",
                                                            "started",
                                                            "running",
                                                            "success",
                                                            "completed",
                                                            "failed",
                                                            "cancelled",
                                                            "pending",
                                                            "DECIDE",
                                                            "EXECUTE",
                                                            "OBSERVE",
                                                            "PLAN",
                                                            "DONE",
                                                            "text",
                                                            "answer"};
    return words;
}

bool keepsVocabulary(const std::string& key) { return key == "type" || key == "status" || key == "phase"; }

}  // namespace

struct McpRedactor::Impl {
    QStringList secrets;
    std::unique_ptr<SecretMatcher<char16_t>> utf16;
    std::unique_ptr<SecretMatcher<char>> utf8;

    // `level` is the depth of `value`, 1 for the event itself. Containers deeper than
    // kJsonMaxDepth become null, which bounds the recursion.
    Json redactValue(const Json& value, int level) const {
        switch (value.type()) {
            case Json::value_t::string: {
                const std::string& s = value.get_ref<const std::string&>();
                std::string out;
                if (utf8->redact(s, out)) return Json(std::move(out));
                return value;
            }
            case Json::value_t::array: {
                if (level > kJsonMaxDepth) return nullptr;
                Json out = Json::array();
                out.get_ref<Json::array_t&>().reserve(value.size());
                for (const auto& item : value) out.push_back(redactValue(item, level + 1));
                return out;
            }
            case Json::value_t::object: {
                if (level > kJsonMaxDepth) return nullptr;
                Json out = Json::object();
                for (auto it = value.begin(); it != value.end(); ++it) {
                    const Json& v = it.value();
                    // A word counts only as the whole string: "error: abcd" goes to the matcher.
                    if (keepsVocabulary(it.key()) && v.is_string() &&
                        vocabulary().count(v.get_ref<const std::string&>())) {
                        out[it.key()] = v;
                    } else {
                        out[it.key()] = redactValue(v, level + 1);
                    }
                }
                return out;
            }
            default: return value;
        }
    }

    // Follows the same rules as `redactValue` without building a copy; a change to one belongs in
    // the other too.
    void redactInPlace(Json& value, int level) const {
        switch (value.type()) {
            case Json::value_t::string: {
                std::string out;
                if (utf8->redact(value.get_ref<const std::string&>(), out))
                    value.get_ref<std::string&>() = std::move(out);
                return;
            }
            case Json::value_t::array: {
                if (level > kJsonMaxDepth) {
                    value = nullptr;
                    return;
                }
                for (auto& item : value) redactInPlace(item, level + 1);
                return;
            }
            case Json::value_t::object: {
                if (level > kJsonMaxDepth) {
                    value = nullptr;
                    return;
                }
                for (auto it = value.begin(); it != value.end(); ++it) {
                    Json& v = it.value();
                    if (keepsVocabulary(it.key()) && v.is_string() &&
                        vocabulary().count(v.get_ref<const std::string&>()))
                        continue;
                    redactInPlace(v, level + 1);
                }
                return;
            }
            default: return;
        }
    }
};

McpRedactor::McpRedactor(const McpConfiguration& configuration) {
    auto impl = std::make_shared<Impl>();
    impl->secrets = gatherSecrets(configuration);
    const QString& marker = McpConfiguration::kRedacted;
    // One shared character is enough to make all replacements run in turn, since a marker beside
    // other text could then complete a secret.
    bool sequential = false;
    for (const auto& secret : impl->secrets) {
        for (const QChar c : marker) sequential = sequential || secret.contains(c);
    }
    std::vector<std::u16string> wide;
    std::vector<std::string> narrow;
    QSet<QString> seen;
    for (const auto& secret : impl->secrets) {
        // A repeated value finds nothing the first one left, unless the
        // replacements run in turn and a marker made a new match.
        if (!sequential && seen.contains(secret)) continue;
        seen.insert(secret);
        // `wide` and `narrow` get the same secrets in the same order, so both matchers settle
        // overlaps alike.
        wide.emplace_back(reinterpret_cast<const char16_t*>(secret.utf16()), std::size_t(secret.size()));
        narrow.push_back(secret.toStdString());
    }
    impl->utf16 = std::make_unique<SecretMatcher<char16_t>>(
        std::move(wide), std::u16string(reinterpret_cast<const char16_t*>(marker.utf16()), std::size_t(marker.size())),
        sequential);
    impl->utf8 = std::make_unique<SecretMatcher<char>>(std::move(narrow), marker.toStdString(), sequential);
    m_impl = std::move(impl);
}

const QStringList& McpRedactor::secrets() const { return m_impl->secrets; }

QString McpRedactor::redact(const QString& text) const {
    std::u16string out;
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    // Nothing found: the text goes back as it is, without a new buffer.
    if (!m_impl->utf16->redact(view, out)) return text;
    return QString(reinterpret_cast<const QChar*>(out.data()), qsizetype(out.size()));
}

Json McpRedactor::redactEvent(const Json& event) const { return m_impl->redactValue(event, 1); }

void McpRedactor::redactEventInPlace(Json& event) const {
    // No secret: texts stay as they are, so only nesting past the cap can
    // change anything (parsed events never nest that deep).
    if (m_impl->secrets.isEmpty() && !jsonNestsDeeperThan(event, kJsonMaxDepth)) return;
    m_impl->redactInPlace(event, 1);
}

}  // namespace kelto
