/*
 * Finds the files a run's JSON result mentions and describes them for display. Paths are gathered
 * from artifact lists, successful actions and memory records, then made absolute, deduplicated and
 * looked up on disk. A link in a chat message takes a stricter route: it must resolve to something
 * existing inside the workspace before it becomes an item. Both routes end in
 * runtimeArtifactFromPath, which reads the file's metadata and picks its kind.
 */
#include "app/ui/runtime_artifacts.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

bool isProducingAction(const QString& name) {
    static const QSet<QString> names{
        QStringLiteral("write_text"),     QStringLiteral("append_text"),         QStringLiteral("write_json"),
        QStringLiteral("replace_text"),   QStringLiteral("apply_patch"),         QStringLiteral("edit_text"),
        QStringLiteral("copy_path"),      QStringLiteral("move_path"),           QStringLiteral("create_skill"),
        QStringLiteral("download_skill"), QStringLiteral("invoke_skill_script"), QStringLiteral("browser_action"),
        QStringLiteral("desktop_action")};
    return names.contains(name);
}

// A subset of the producing actions, for which the action's "target" is also taken as a path.
bool isTextWritingAction(const QString& name) {
    static const QSet<QString> names{QStringLiteral("write_text"),  QStringLiteral("append_text"),
                                     QStringLiteral("write_json"),  QStringLiteral("replace_text"),
                                     QStringLiteral("apply_patch"), QStringLiteral("edit_text")};
    return names.contains(name);
}

bool isSuccess(const Json& map) { return jsonread::textForm(map, "status") == QLatin1String("success"); }

// Collects paths in the order they are met. Duplicates are kept, because the final pass needs to
// see the latest mention of each.
class Candidates {
public:
    // True when the value gave a candidate path.
    bool add(const Json* value) {
        // Null is accepted so that callers can hand over an absent field without checking it.
        if (!value) return false;
        QString path;
        if (value->is_string()) {
            path = jsonTextForm(*value);
        } else if (value->is_object()) {
            // An entry may be a bare string or an object such as {"path": "out/a.txt"}.
            const Json* p = jsonread::present(*value, "path");
            if (!p) return false;
            path = jsonTextForm(*p);
        } else {
            return false;
        }
        path = text::trimmed(path);
        if (path.isEmpty() || !isRuntimeArtifactFilePath(path)) return false;
        m_paths << path;
        return true;
    }

    bool addAll(const Json* list) {
        bool added = false;
        if (!list) return false;
        // add must stand first: with the operands swapped, the short circuit would skip every
        // entry after the first accepted one.
        for (const Json& v : *list) added = add(&v) || added;
        return added;
    }

    const QStringList& paths() const { return m_paths; }

private:
    QStringList m_paths;
};

QString rootWithoutTrailingSlashes(const QString& root) {
    QString r = text::trimmed(root);
    while (r.endsWith(QLatin1Char('/'))) r.chop(1);
    return r;
}

// realpath(3) of the path, or empty when it cannot be resolved.
QString resolved(const QString& path) {
    // The system calls take the name in the file system's encoding, not as UTF-16.
    const QByteArray native = QFile::encodeName(path);
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(native.constData(), nullptr), &std::free);
    return real ? QFile::decodeName(real.get()) : QString();
}

bool isLocalHost(const QUrl& url) {
    const QString host = url.host();
    return host.isEmpty() || host == QLatin1String("localhost");
}

// Qt reads "file://localhost/x" as a UNC path ("//localhost/x").
QString localPathOf(const QUrl& url) { return url.host().isEmpty() ? url.toLocalFile() : url.path(QUrl::FullyDecoded); }

}  // namespace

// Plain paths and file addresses of this machine pass; other schemes such as https are refused,
// which keeps web addresses out of the artifact list.
bool isRuntimeArtifactFilePath(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        // Strict parsing refuses spaces and other characters a plain path may hold.
        const QUrl tolerant(text, QUrl::TolerantMode);
        if (!tolerant.isValid() || !tolerant.scheme().isEmpty()) return false;
        return true;
    }
    if (url.scheme().isEmpty()) return true;
    if (url.scheme() != QLatin1String("file")) return false;
    // A file address names a local file only on this machine.
    return isLocalHost(url) && !localPathOf(url).isEmpty();
}

QString runtimeArtifactAbsolutePath(const QString& path, const QString& root) {
    QString p = text::trimmed(path);
    if (p.startsWith(QLatin1String("file://"))) {
        const QUrl url(p);
        p = isLocalHost(url) ? localPathOf(url) : p;
    }
    if (p.startsWith(QLatin1Char('/'))) return p;
    const QString r = rootWithoutTrailingSlashes(root);
    // Without a root a relative path stays relative.
    return r.isEmpty() ? p : r + QLatin1Char('/') + p;
}

RuntimeArtifactKind runtimeArtifactKind(const QString& path, bool isDirectory) {
    using K = RuntimeArtifactKind;
    // A directory wins over its name, so a folder called "site.html" is not taken for a web page.
    if (isDirectory) return K::directory;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Only the last suffix counts, in lower case: "A.PNG" is an image, while "a.tar.gz" looks up
    // "gz" and ends as other.
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    const auto in = [&ext](std::initializer_list<const char*> list) {
        for (const char* e : list) {
            if (ext == QLatin1String(e)) return true;
        }
        return false;
    };
    if (in({"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif"})) return K::image;
    if (in({"md", "markdown"})) return K::markdown;
    if (in({"json"})) return K::json;
    if (in({"pdf"})) return K::pdf;
    if (in({"xlsx"})) return K::spreadsheet;
    if (in({"doc", "docx", "docm", "odt", "rtf"})) return K::document;
    if (in({"ppt", "pptx", "pptm", "odp"})) return K::presentation;
    if (in({"html", "htm"})) return K::web;
    if (in({"dart", "ts", "tsx", "js", "jsx", "mjs", "cjs",  "py",  "swift", "kt",  "java", "go",  "rs", "rb", "php",
            "c",    "cc", "cpp", "h",  "hpp", "css", "scss", "xml", "yaml",  "yml", "toml", "sql", "sh", "zsh"})) {
        return K::code;
    }
    // CSV and TSV count as text; the spreadsheet kind is for xlsx alone.
    if (in({"txt", "log", "csv", "tsv", "ini", "conf"})) return K::text;
    return K::other;
}

RuntimeArtifactItem runtimeArtifactFromPath(const QString& path, const QString& root) {
    RuntimeArtifactItem item;
    item.absolutePath = runtimeArtifactAbsolutePath(path, root);
    struct stat st {};
    bool isDirectory = false;
    const QByteArray native = QFile::encodeName(item.absolutePath);
    // lstat describes a symbolic link itself, so a link to a folder is not a directory here and a
    // dangling link still exists.
    if (::lstat(native.constData(), &st) == 0) {
        item.exists = true;
        isDirectory = S_ISDIR(st.st_mode);
        item.size = st.st_size;
        // Seconds and nanoseconds are joined into microseconds: 12 s and 345,678,900 ns give
        // 12,345,678.
        item.modified = DateTime::fromEpochMicros(qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000);
    } else {
        // Only "nothing is there" means missing; any other failure leaves size and time empty.
        item.exists = errno != ENOENT && errno != ENOTDIR;
    }
    const QString r = rootWithoutTrailingSlashes(root);
    // The slash is part of the prefix, so "/work-old/a" is not shown as if it lay inside "/work".
    const QString prefix = r + QLatin1Char('/');
    item.displayPath =
        !r.isEmpty() && item.absolutePath.startsWith(prefix) ? item.absolutePath.mid(prefix.size()) : item.absolutePath;
    const QStringList segments =
        item.displayPath.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    // The last non-empty segment is the name, so "out/" gives "out"; a bare "/" has no segments
    // and keeps its display path.
    item.fileName = segments.isEmpty() ? item.displayPath : segments.last();
    item.kind = runtimeArtifactKind(item.absolutePath, isDirectory);
    return item;
}

// Gathers candidates in a fixed order: top-level artifacts, those of "raw", actions, then memory
// records. That order matters, because the closing loop walks it backwards and favours what was
// added last.
QList<RuntimeArtifactItem> runtimeArtifactsFromResult(const Json& result, const QString& workspaceRoot) {
    const Json& resultMap = result.is_object() ? result : jsonread::emptyObject();
    const Json* rawValue = jsonread::object(resultMap, "raw");
    // Without a "raw" object the result itself is searched for actions and records.
    const Json& raw = rawValue ? *rawValue : resultMap;

    Candidates candidates;
    candidates.addAll(jsonread::array(resultMap, "artifacts"));
    // The check avoids adding the same list twice when raw is only another name for the result.
    if (rawValue) candidates.addAll(jsonread::array(raw, "artifacts"));

    if (const Json* actions = jsonread::array(raw, "actions")) {
        for (const Json& entry : *actions) {
            if (!entry.is_object()) continue;
            const Json& action = jsonread::objectOrEmpty(entry, "action");
            const Json& outcome = jsonread::objectOrEmpty(entry, "result");
            const QString name = text::trimmed(jsonread::textForm(action, "name"));
            if (!isProducingAction(name) || !isSuccess(outcome)) continue;
            // An explicit artifact list that gave at least one usable path settles the action; the
            // guesses below are for actions without one.
            if (candidates.addAll(jsonread::array(outcome, "artifacts"))) continue;
            const Json& nested = jsonread::objectOrEmpty(outcome, "result");
            const Json& data = jsonread::objectOrEmpty(outcome, "data");
            const Json* path = jsonread::present(nested, "path");
            // The path in the nested result is preferred to the one in "data".
            candidates.add(path ? path : jsonread::present(data, "path"));
            // A copy or move also names where the file went. The destination is added after the
            // path, so it comes out ahead of it in the final list.
            if (name == QLatin1String("copy_path") || name == QLatin1String("move_path")) {
                const Json& params = jsonread::objectOrEmpty(action, "params");
                for (const Json* d : {jsonread::present(nested, "destination"), jsonread::present(data, "destination"),
                                      jsonread::present(params, "destination"), jsonread::present(params, "dest")}) {
                    if (d) {
                        candidates.add(d);
                        // The first destination present is the only one tried, even if it is
                        // refused as a path.
                        break;
                    }
                }
            }
            if (isTextWritingAction(name)) candidates.add(jsonread::present(action, "target"));
        }
    }

    if (const Json* records = jsonread::array(raw, "memory_records")) {
        for (const Json& record : *records) {
            if (!record.is_object()) continue;
            if (jsonread::textForm(record, "track") != QLatin1String("Workspace") ||
                jsonread::textForm(record, "status") != QLatin1String("done")) {
                continue;
            }
            const Json& data = jsonread::objectOrEmpty(record, "data");
            // A record keeps the action name and the status together in its "data", and only its
            // listed artifacts are used, with no guessing from other fields.
            if (isProducingAction(text::trimmed(jsonread::textForm(data, "action"))) && isSuccess(data)) {
                candidates.addAll(jsonread::array(data, "artifacts"));
            }
        }
    }

    QList<RuntimeArtifactItem> items;
    QSet<QString> seen;
    const QStringList& paths = candidates.paths();
    // Going from the end puts the latest mention first and lets the limit drop the oldest: a, b, a
    // gives a, b.
    for (qsizetype i = paths.size() - 1; i >= 0 && items.size() < kMaxRuntimeArtifacts; --i) {
        const QString absolute = runtimeArtifactAbsolutePath(paths[i], workspaceRoot);
        // Comparing absolute forms makes "out/a.txt" and "/work/out/a.txt" one item when the root
        // is "/work".
        if (seen.contains(absolute)) continue;
        seen.insert(absolute);
        items << runtimeArtifactFromPath(paths[i], workspaceRoot);
    }
    return items;
}

// Gives an item only for a link without a scheme or with a file address, and only when its target
// exists below the root.
std::optional<RuntimeArtifactItem> artifactForChatLink(const QString& link, const QString& root) {
    const QString trimmedLink = text::trimmed(link);
    if (trimmedLink.isEmpty()) return std::nullopt;
    const QUrl url(trimmedLink, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    const bool isFile = url.scheme() == QLatin1String("file");
    if (!url.scheme().isEmpty() && !isFile) return std::nullopt;
    if (!isLocalHost(url)) return std::nullopt;
    // Taking the decoded path alone turns "my%20notes.md#top" into "my notes.md", without the
    // fragment.
    const QString path = runtimeArtifactAbsolutePath(isFile ? localPathOf(url) : url.path(QUrl::FullyDecoded), root);
    // Both sides are resolved before they are compared, so neither ".." nor a symbolic link can
    // lead out of the root. realpath fails for a missing file, which therefore gives no item.
    const QString realRoot = resolved(rootWithoutTrailingSlashes(root));
    const QString realPath = resolved(path);
    if (realRoot.isEmpty() || realPath.isEmpty()) return std::nullopt;
    // The closing slash keeps "/work-old" from matching "/work" and also excludes the root itself;
    // a root that resolves to "/" already ends in one.
    const QString inside = realRoot == QLatin1String("/") ? realRoot : realRoot + QLatin1Char('/');
    if (!realPath.startsWith(inside)) return std::nullopt;
    // The item is built from the unresolved path, so its display path follows the link as written
    // and not the target of a symbolic link.
    return runtimeArtifactFromPath(path, root);
}

QString artifactSize(qint64 bytes) {
    // Units are powers of 1024 with one decimal: 1536 gives "1.5 KB" and 1023 stays "1023 B". The
    // unit is chosen before rounding, so 1,048,575 reads "1024.0 KB".
    if (bytes >= 1'048'576) return QString::number(double(bytes) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
    if (bytes >= 1024) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

}  // namespace kelto
