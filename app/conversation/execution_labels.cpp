/*
 * Puts timeline entries into words and icons in English or Chinese: kind labels, group summaries,
 * progress notes, request and status texts, durations, and the artifact paths found in evidence.
 * Most wording starts at executionEntryKind, whose result selects a row of one table holding
 * labels, sentences, verb and icon. Summaries and headlines first count the settled actions by
 * kind and then phrase those counts, while progress and mode are read straight from the entry's
 * evidence. The functions change no entry and share only constant tables, so they can be called in
 * any order.
 */
#include "app/conversation/execution_labels.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/conversation/readable_trace_copy.h"
#include "app/runtime/execution_timeline_reading.h"
#include "app/ui/runtime_artifacts.h"
#include "app/ui/string_table.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

using Kind = ProcessStreamEntryKind;

QString u8(const char* text) { return QString::fromUtf8(text); }
// One kind's words. A sentence is `before` + N + `after`; the singular English
// sentence is `one`.
struct KindWords {
    const char* labelEn;
    const char* labelZh;
    const char* one;
    const char* manyBefore;
    const char* manyAfter;
    const char* zhBefore;
    const char* zhAfter;
    // Used only by the English active label; the Chinese one is built from the entry's title.
    const char* verb;
    char32_t icon;
};

// By kind; the last row serves `status` and anything else.
const KindWords& wordsOf(Kind kind) {
    // Rows are picked by position in the switch below, so moving or inserting one means
    // renumbering the cases. For instance, fileWrite is row 2, and a count of 3 reads "edited 3
    // files".
    static const std::array<KindWords, 12> table = {{
        {"Skill", "技能", "loaded a skill", "loaded ", " skills", "加载了 ", " 项技能", "Loading", 0xE4FA},
        {"Read", "读取", "read a file", "read ", " files", "读取了 ", " 个文件", "Reading", 0xE0CC},
        {"Edit", "修改", "edited a file", "edited ", " files", "修改了 ", " 个文件", "Editing", 0xE31F},
        {"Search", "搜索", "searched files", "searched ", " times", "搜索了 ", " 次", "Searching", 0xE151},
        {"Folder", "查目录", "listed a directory", "listed ", " directories", "查看了 ", " 个目录", "Listing", 0xE247},
        {"Command", "命令", "ran a command", "ran ", " commands", "运行了 ", " 条命令", "Running", 0xE181},
        {"Web", "联网", "searched the web", "queried the web ", " times", "联网查询了 ", " 次", "Fetching", 0xE0E8},
        {"Permission", "权限", "confirmed permission", "confirmed permissions ", " times", "确认了 ", " 次权限",
         "Confirming", 0xE1FF},
        {"Verify", "验证", "verified an item", "verified ", " items", "验证了 ", " 项", "Verifying", 0xE226},
        {"Image", "看图", "viewed an image", "viewed ", " images", "看了 ", " 张图", "Inspecting", 0xE0F6},
        {"Thought", "思考", "thought", "thought ", " times", "思考了 ", " 次", "Thinking", 0xE412},
        {"Action", "操作", "ran an action", "ran ", " actions", "执行了 ", " 项操作", "Running", 0xE1B1},
    }};
    switch (kind) {
        case Kind::skill: return table[0];
        case Kind::fileRead: return table[1];
        case Kind::fileWrite: return table[2];
        case Kind::fileSearch: return table[3];
        case Kind::directory: return table[4];
        case Kind::command: return table[5];
        case Kind::network: return table[6];
        case Kind::permission: return table[7];
        case Kind::verification: return table[8];
        case Kind::vision: return table[9];
        case Kind::thinking: return table[10];
        // Leaves the switch for the last row, as does a value without a case of its own.
        case Kind::status: break;
    }
    return table[11];
}

// The text form of the first of `keys` present (not null) in `map`, else
// `fallback`.
QString firstPresentText(const Json& map, std::initializer_list<const char*> keys, const QString& fallback = {}) {
    for (const char* key : keys) {
        if (const Json* v = jsonread::present(map, key)) return jsonTextForm(*v);
    }
    return fallback;
}

// Brings a command of several lines onto one: "ls\n  -la " becomes "ls -la". Trimming comes last
// because a run of blanks at either end has by then become a single space.
QString foldSpaces(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("[" KELTO_ECMA_SPACE "]+"));
    return text::trimmed(QString(text).replace(spaces, QStringLiteral(" ")));
}

// The last non-empty segment between slashes, or the whole text when none.
QString lastSegmentOr(const QString& text, const QString& fallback) {
    // Empty parts are skipped, so "/a/b/" gives "b". A text of slashes alone has no part left and
    // gives the fallback.
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? fallback : parts.last();
}

// The summarisable actions counted by kind, kinds in first-seen order.
std::vector<std::pair<Kind, qint64>> countByKind(const QList<ExecutionEntry>& entries) {
    // A vector searched from the front keeps the first-seen order. Callers rely on it, since they
    // name the first kinds and lump the later ones together.
    std::vector<std::pair<Kind, qint64>> counts;
    for (const auto& e : entries) {
        if (!executionActionIsSummarizable(e)) continue;
        const Kind kind = executionEntryKind(e);
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == kind; });
        if (it == counts.end())
            counts.emplace_back(kind, 1);
        else
            ++it->second;
    }
    return counts;
}

// Names up to three kinds and adds up the actions of the others. With 4 reads, 1 edit, 2 commands
// and 3 searches the English text is "Read 4 files, edited a file, ran 2 commands, and 3 more";
// the 3 counts actions, not kinds.
QString summaryOf(const std::vector<std::pair<Kind, qint64>>& counts) {
    if (counts.empty()) return localizedText("Activity", "执行记录");
    const bool en = S::isEn();
    QStringList parts;
    qint64 rest = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i < 3)
            parts << executionKindSentence(counts[i].first, counts[i].second);
        else
            rest += counts[i].second;
    }
    if (rest > 0)
        parts << (en ? QStringLiteral("and ") + QString::number(rest) + QStringLiteral(" more")
                     : u8("等 ") + QString::number(rest) + u8(" 项"));
    QString out = parts.join(en ? QStringLiteral(", ") : u8("，"));
    // The sentences in the table start in lower case so that they can be joined; only the first
    // letter of the whole is raised.
    if (en && !out.isEmpty()) out[0] = out[0].toUpper();
    return out;
}

}  // namespace

QString localizedText(const char* en, const char* zh) { return QString::fromUtf8(S::isEn() ? en : zh); }

// The match is exact and case-sensitive. The words are read as Latin-1, so keep them to plain
// ASCII.
bool isOneOfWords(const QString& word, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == QLatin1String(w); });
}

// Requests and permission shadows are permissions whatever their operation says. Otherwise the
// operation decides, and only an entry whose operation is blank is classified by its title and
// target together.
ProcessStreamEntryKind executionEntryKind(const ExecutionEntry& entry) {
    if (isOneOfWords(entry.kind, {"request", "permission_shadow"})) return Kind::permission;
    const QString operation = text::trimmed(entry.operation);
    if (!operation.isEmpty()) return processStreamEntryKind(operation);
    return processStreamEntryKind(entry.title + QLatin1Char(' ') + entry.target);
}

QString executionKindLabel(ProcessStreamEntryKind kind) {
    const KindWords& w = wordsOf(kind);
    return localizedText(w.labelEn, w.labelZh);
}

// Only English has a singular, and only for exactly 1; a count of 0 takes the plural form. Chinese
// puts the number between the same two parts for every count.
QString executionKindSentence(ProcessStreamEntryKind kind, qint64 count) {
    const KindWords& w = wordsOf(kind);
    const QString n = QString::number(count);
    if (!S::isEn()) return u8(w.zhBefore) + n + u8(w.zhAfter);
    if (count == 1) return u8(w.one);
    return u8(w.manyBefore) + n + u8(w.manyAfter);
}

IconGlyph executionKindIcon(ProcessStreamEntryKind kind) { return IconGlyph::lucide(wordsOf(kind).icon); }

// The first match wins. Actions return before the title and status are looked at, so a failed
// action keeps the icon of its kind, and a failed notice about memory keeps the memory icon.
IconGlyph executionEntryIcon(const ExecutionEntry& entry) {
    if (entry.operation == QLatin1String("file_tree_summary") &&
        jsonread::string(executionEvidenceMap(entry, "params"), "mode") == QLatin1String("usage")) {
        return IconGlyph::lucide(0xE339);
    }
    if (entry.kind == QLatin1String("reasoning_summary")) return IconGlyph::lucide(0xE412);
    if (entry.kind == QLatin1String("action")) return executionKindIcon(executionEntryKind(entry));
    if (isOneOfWords(entry.kind, {"request", "permission_shadow"})) return IconGlyph::lucide(0xE1FF);
    if (entry.title.contains(u8("记忆")) || entry.title.toLower().contains(QLatin1String("memory")))
        return IconGlyph::lucide(0xE3C6);
    // Titles that speak of format, repair, retry or downgrade share one icon. The words are
    // Chinese, so an English title does not match here.
    for (const char* word : {"格式", "修复", "重试", "降级"}) {
        if (entry.title.contains(u8(word))) return IconGlyph::lucide(0xE193);
    }
    if (isOneOfWords(entry.status, {"failed", "denied"})) return IconGlyph::lucide(0xE077);
    return IconGlyph::lucide(0xE0F9);
}

// Gives the kind's own icon when all entries share one kind, and the general action icon for a
// mixed or empty list. Unlike the summary, it looks at running and failed entries too.
IconGlyph executionGroupIcon(const QList<ExecutionEntry>& entries) {
    std::optional<Kind> only;
    for (const auto& e : entries) {
        const Kind kind = executionEntryKind(e);
        if (only && *only != kind) return IconGlyph::lucide(0xE1B1);
        only = kind;
    }
    return only ? executionKindIcon(*only) : IconGlyph::lucide(0xE1B1);
}

QString executionGroupSummary(const QList<ExecutionEntry>& entries) { return summaryOf(countByKind(entries)); }

// Up to two kinds read as a full sentence. From three on it turns compact: 4 reads, 1 edit and 2
// commands give "Read 4 · Edit 1 · +2", where the last number again counts actions.
QString executionTimelineHeadline(const QList<ExecutionEntry>& entries) {
    const auto counts = countByKind(entries);
    if (counts.size() <= 2) return summaryOf(counts);
    QStringList parts;
    qint64 rest = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i < 2)
            parts << executionKindLabel(counts[i].first) + QLatin1Char(' ') + QString::number(counts[i].second);
        else
            rest += counts[i].second;
    }
    if (rest > 0) parts << QStringLiteral("+") + QString::number(rest);
    return parts.join(QStringLiteral(" · "));
}

// An empty result means the entry is not a command or carries no command text; callers test for
// that to choose their wording. `command` is preferred to `code`.
QString executionCommandText(const ExecutionEntry& entry) {
    if (!isOneOfWords(entry.operation, {"run_shell", "run_python"})) return QString();
    return foldSpaces(firstPresentText(executionEvidenceMap(entry, "params"), {"command", "code"}));
}

QString executionActiveLabel(const ExecutionEntry& entry) {
    const bool en = S::isEn();
    QString command = executionCommandText(entry);
    if (!command.isEmpty()) {
        // The length is in UTF-16 units: a command of 72 stays whole, one of 73 is cut and gets an
        // ellipsis.
        if (command.size() > 72) command = text::cutUtf16(command, 72) + u8("…");
        return (en ? QStringLiteral("Running ") : u8("正在运行 ")) + command;
    }
    const QString target = text::trimmed(entry.target);
    // Only the last part of a path is shown, so "/src/app/main.cpp" gives "Reading main.cpp" for a
    // read. A target of "/" has no part and is kept as it is.
    const QString name = target.contains(QLatin1Char('/')) ? lastSegmentOr(target, target) : target;
    if (en) {
        const QString verb = u8(wordsOf(executionEntryKind(entry)).verb);
        return name.isEmpty() ? verb + u8("…") : verb + QLatin1Char(' ') + name;
    }
    return u8("正在") + entry.title + (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
}

// The reference may point into the entry's evidence, so the entry must outlive it; do not pass a
// temporary and keep the result.
const Json& executionEvidenceMap(const ExecutionEntry& entry, const char* key) {
    return jsonread::objectOrEmpty(entry.evidence, key);
}

const Json& executionProgress(const ExecutionEntry& entry) { return executionEvidenceMap(entry, "progress"); }

// The result and the status are asked before the live progress. A cached result therefore wins
// over a timeout or a partial status, and those two get their note whether or not the entry is
// still active.
QString executionProgressLabel(const ExecutionEntry& entry) {
    const bool en = S::isEn();
    const Json& result = executionEvidenceMap(entry, "result");
    if (jsonread::optBool(result, "cached") == true) return localizedText("Using cached scan", "复用扫描快照");
    if (entry.status == QLatin1String("timed_out"))
        return localizedText("Timed out, partial output kept", "已超时，保留已取得的输出");
    if (entry.status == QLatin1String("partial")) {
        if (jsonread::optBool(result, "resumable") == true)
            return localizedText("Partial result, resumable", "部分结果，可从扫描断点继续");
        return localizedText("Partial result, incomplete scan", "部分结果，扫描范围未全部覆盖");
    }
    const Json& progress = executionProgress(entry);
    // Progress counts only while the entry is active, so figures left in the evidence of a settled
    // entry are not shown as if work went on.
    if (!entry.active() || progress.empty()) return QString();
    const QString kind = jsonread::string(progress, "kind");
    // Each field is optional and adds its own part. In English, 120 files and the path
    // "/a/b/c.txt" give "Scanned 120 files · c.txt"; with no field at all the note is empty.
    if (kind == QLatin1String("file_scan")) {
        QStringList parts;
        if (auto files = jsonread::optInt(progress, "files")) {
            parts << (en ? QStringLiteral("Scanned ") + QString::number(*files) + QStringLiteral(" files")
                         : u8("已扫描 ") + QString::number(*files) + u8(" 个文件"));
        }
        if (auto bytes = jsonread::optInt(progress, "bytes"))
            parts << (en ? artifactSize(*bytes) : u8("已统计 ") + artifactSize(*bytes));
        if (auto path = jsonread::optString(progress, "current_path")) parts << lastSegmentOr(*path, QString());
        if (jsonread::string(progress, "phase") == QLatin1String("cached"))
            parts << localizedText("Using cached scan", "复用扫描快照");
        return parts.join(QStringLiteral(" · "));
    }
    if (kind == QLatin1String("process")) {
        const auto bytes = jsonread::optInt(progress, "output_bytes");
        // A count of 0 is treated like a missing one, so the note says it is waiting until the
        // first bytes arrive.
        if (bytes && *bytes > 0)
            return en ? QStringLiteral("Received ") + artifactSize(*bytes)
                      : u8("已接收 ") + artifactSize(*bytes) + u8(" 输出");
        return localizedText("Waiting for output", "等待命令输出");
    }
    if (kind == QLatin1String("file_read")) {
        if (auto bytes = jsonread::optInt(progress, "bytes_read"))
            return (en ? QStringLiteral("Read ") : u8("已读取 ")) + artifactSize(*bytes);
        return QString();
    }
    // A progress kind not handled above yields no note.
    return QString();
}

QString executionMode(const ExecutionEntry& entry) {
    // Only these operations may show a mode; for any other name the result is empty even if its
    // evidence carries one.
    static const QSet<QString> operations = {
        QStringLiteral("read_text"),   QStringLiteral("read_json"),         QStringLiteral("list_dir"),
        QStringLiteral("stat_path"),   QStringLiteral("file_tree_summary"), QStringLiteral("find_paths"),
        QStringLiteral("search_text"), QStringLiteral("write_text"),        QStringLiteral("write_json"),
        QStringLiteral("append_text"), QStringLiteral("edit_text"),         QStringLiteral("replace_text"),
        QStringLiteral("apply_patch"), QStringLiteral("copy_path"),         QStringLiteral("move_path"),
        QStringLiteral("delete_path"), QStringLiteral("create_dir"),        QStringLiteral("run_shell"),
        QStringLiteral("run_python"),  QStringLiteral("run_tests"),
    };
    if (!operations.contains(entry.operation)) return QString();
    const Json* mode = jsonread::present(executionProgress(entry), "execution_mode");
    // The evidence itself is asked only when the progress has no mode. A mode in the progress that
    // is not a string is not replaced by the one here.
    if (!mode) mode = jsonread::present(entry.evidence, "execution_mode");
    if (!mode || !mode->is_string()) return QString();
    const QString value = jsonToQString(mode->get<std::string>());
    // Only the two known words pass, so unexpected text in the evidence never reaches the badge.
    return isOneOfWords(value, {"parallel", "serial"}) ? value : QString();
}

QString executionRequestLabel(const ExecutionEntry& entry) {
    struct RequestWords {
        const char* title;
        const char* activeEn;
        const char* completedEn;
        const char* completedZh;
        const char* deniedEn;
        const char* deniedZh;
        const char* otherEn;
        const char* otherZh;
    };
    // The Chinese titles are the lookup keys and must equal the entry's title exactly. Changing
    // one here without changing the text that entries carry would lose the translation.
    static const RequestWords table[] = {
        {"等待你确认权限", "Waiting for permission", "Permission allowed", "已回复权限请求", "Permission denied",
         "已拒绝权限请求", "Permission unanswered", "权限请求未回复"},
        {"等待你补充信息", "Waiting for details", "Details provided", "已补充信息", "No details provided", "未补充信息",
         "No details provided", "未补充信息"},
        {"等待你完成浏览器接管", "Waiting for browser handoff", "Returned browser control", "已交回浏览器",
         "Browser handoff cancelled", "已取消浏览器接管", "Browser handoff incomplete", "浏览器接管未完成"},
    };
    for (const auto& w : table) {
        if (entry.title != u8(w.title)) continue;
        // In Chinese the title already is the waiting text, so only English needs another wording
        // while the request is open.
        if (entry.active()) return S::isEn() ? u8(w.activeEn) : entry.title;
        if (entry.status == QLatin1String("completed")) return localizedText(w.completedEn, w.completedZh);
        if (entry.status == QLatin1String("denied")) return localizedText(w.deniedEn, w.deniedZh);
        // Takes every settled status other than completed and denied, such as a cancelled or
        // timed-out request.
        return localizedText(w.otherEn, w.otherZh);
    }
    // A title outside the table is shown unchanged, in either language.
    return entry.title;
}

// Chinese shows the entry's own title. English goes from the most to the least specific source:
// the operation table, the skill or tool named in the parameters, the table of known Chinese
// titles, the operation's name, and last the title as it stands.
QString executionEntryLocalizedTitle(const ExecutionEntry& entry) {
    if (!S::isEn()) return entry.title;
    static const QHash<QString, const char*> byOperation = {
        {QStringLiteral("create_dir"), "Create folder"},
        {QStringLiteral("list_dir"), "List directory"},
        {QStringLiteral("stat_path"), "Inspect path"},
        {QStringLiteral("copy_path"), "Copy file"},
        {QStringLiteral("move_path"), "Move file"},
        {QStringLiteral("delete_path"), "Delete file"},
        {QStringLiteral("find_paths"), "Find files"},
        {QStringLiteral("write_text"), "Write file"},
        {QStringLiteral("write_json"), "Write file"},
        {QStringLiteral("append_text"), "Append file"},
        {QStringLiteral("read_text"), "Read file"},
        {QStringLiteral("read_json"), "Read file"},
        {QStringLiteral("search_text"), "Search files"},
        {QStringLiteral("replace_text"), "Edit file"},
        {QStringLiteral("apply_patch"), "Edit file"},
        {QStringLiteral("edit_text"), "Edit file"},
        {QStringLiteral("summarize_file"), "Summarize file"},
        {QStringLiteral("search_web"), "Search web"},
        {QStringLiteral("site_search"), "Search web"},
        {QStringLiteral("web_fetch"), "Fetch webpage"},
        {QStringLiteral("lookup"), "Look up"},
        {QStringLiteral("read_news"), "Read news"},
        {QStringLiteral("get_weather"), "Check weather"},
        {QStringLiteral("run_shell"), "Run command"},
        {QStringLiteral("run_python"), "Run script"},
        {QStringLiteral("run_tests"), "Run tests"},
        {QStringLiteral("check_background"), "Check background task"},
        {QStringLiteral("http_request"), "HTTP request"},
        {QStringLiteral("image_vision"), "Analyze image"},
        {QStringLiteral("desktop_action"), "Desktop action"},
        {QStringLiteral("browser_action"), "Browser action"},
        {QStringLiteral("workspace_open"), "Open workspace"},
        {QStringLiteral("workspace_browser"), "Workspace browser"},
        {QStringLiteral("office_document"), "Office document"},
        {QStringLiteral("load_skill"), "Load skill"},
        {QStringLiteral("git_status"), "Git status"},
        {QStringLiteral("git_diff"), "Git diff"},
        {QStringLiteral("git_diff_staged"), "Git diff"},
        {QStringLiteral("git_show"), "Git history"},
        {QStringLiteral("git_log"), "Git history"},
        {QStringLiteral("detect_dependencies"), "Check dependencies"},
        {QStringLiteral("detect_test_command"), "Detect test command"},
        {QStringLiteral("detect_package_manager"), "Detect package manager"},
        {QStringLiteral("repo_summary"), "Inspect repository"},
        {QStringLiteral("file_tree_summary"), "Inspect file tree"},
    };
    // The values are read as Latin-1, so a new English title must stay within that set.
    if (const auto it = byOperation.constFind(entry.operation); it != byOperation.constEnd())
        return QString::fromLatin1(it.value());
    const Json& params = executionEvidenceMap(entry, "params");
    // The name comes from the call itself: a `skill_name` of "pdf" gives "Run skill · pdf".
    // Without a name the word "script" stands in.
    if (entry.operation == QLatin1String("invoke_skill_script"))
        return QStringLiteral("Run skill · ") +
               firstPresentText(params, {"skill_name", "skill"}, QStringLiteral("script"));
    if (entry.operation == QLatin1String("invoke_mcp_tool"))
        return QStringLiteral("MCP tool · ") + firstPresentText(params, {"tool", "tool_name"}, QStringLiteral("tool"));
    // Reached only for an operation that is empty or has no wording above; the title must match in
    // full.
    static const QHash<QString, const char*> byTitle = {
        {u8("读取文件"), "Read file"},      {u8("写入文件"), "Write file"},     {u8("编辑文件"), "Edit file"},
        {u8("运行命令"), "Run command"},    {u8("运行脚本"), "Run script"},     {u8("搜索内容"), "Search files"},
        {u8("查看目录"), "List directory"}, {u8("读取技能手册"), "Load skill"},
    };
    if (const auto it = byTitle.constFind(entry.title); it != byTitle.constEnd())
        return QString::fromLatin1(it.value());
    // An operation without any wording is made readable by its underscores, so "foo_bar" becomes
    // "foo bar".
    if (!entry.operation.isEmpty()) return QString(entry.operation).replace(QLatin1Char('_'), QLatin1Char(' '));
    return entry.title;
}

// Actions, active entries and entries that need attention are never redundant, whatever their
// title says. That test must stay first, since the checks after it go mainly by wording.
bool executionEntryIsRedundantNarration(const ExecutionEntry& entry) {
    if (entry.kind == QLatin1String("action") || entry.attention() || entry.active()) return false;
    if (isLegacyActionNarration(entry)) return true;
    // Matches a title such as "同一轮执行了 3 个操作", which only counts the actions of a round. The
    // pattern is tied to the start alone, so further words may follow.
    static const QRegularExpression batch(QStringLiteral("^同一轮(?:附带)?执行了[" KELTO_ECMA_SPACE
                                                         "]*[0-9]+[" KELTO_ECMA_SPACE "]*个(?:只读动作|操作)"));
    // Matches a title such as "已引用 2 条相关记忆", which only tells how many memories were used.
    static const QRegularExpression memory(
        QStringLiteral("^已引用[" KELTO_ECMA_SPACE "]*[0-9]+[" KELTO_ECMA_SPACE "]*条相关记忆"));
    const QString title = text::trimmed(entry.title);
    return batch.match(title).hasMatch() || memory.match(title).hasMatch() || title.startsWith(u8("引用上下文"));
}

// Running, failed, denied and cancelled actions are left out of the counts, so summaries and
// headlines name only work that gave at least a partial result.
bool executionActionIsSummarizable(const ExecutionEntry& entry) {
    return isOneOfWords(entry.status, {"completed", "partial"});
}

QString executionStatusLabel(const QString& status) {
    struct StatusWords {
        const char* status;
        const char* en;
        const char* zh;
    };
    static const StatusWords table[] = {
        {"running", "Running", "正在执行"},       {"waiting", "Waiting", "等待确认"},
        {"paused", "Paused", "等待继续"},         {"stopping", "Stopping", "正在停止"},
        {"completed", "Completed", "已完成"},     {"failed", "Failed", "失败"},
        {"timed_out", "Timed out", "已超时"},     {"partial", "Partial", "部分结果"},
        {"denied", "Denied", "未获授权"},         {"cancelled", "Stopped", "已中断"},
        {"interrupted", "Interrupted", "已中断"}, {"quota_exhausted", "Quota exhausted", "额度不足"},
    };
    for (const auto& w : table) {
        if (status == QLatin1String(w.status)) return localizedText(w.en, w.zh);
    }
    // Serves the status "unknown" as well as any word the table lacks, so an unexpected status is
    // never shown as a success or a failure.
    return localizedText("Unconfirmed", "结果未确认");
}

// Below ten seconds one decimal is kept: 1234 ms gives "1.2s", and a negative time is raised to
// "0.0s". From 10,000 ms on the time is rounded to whole seconds first, so 12,500 ms is formatted
// as 13 seconds.
QString executionStepDurationLabel(qint64 milliseconds) {
    if (milliseconds < 10'000) {
        const double seconds = double(std::max<qint64>(0, milliseconds)) / 1000.0;
        return QString::number(seconds, 'f', 1) + (S::isEn() ? QStringLiteral("s") : u8(" 秒"));
    }
    return formatElapsedDuration(qint64(std::llround(double(milliseconds) / 1000.0)));
}

// Collects absolute paths with a known ending from any depth of the value, each once and in the
// order met, up to kMaxExecutionArtifactPaths. The text alone decides; the disk is not asked.
QStringList executionArtifactPaths(const Json& value) {
    static const char* const kEndings[] = {".png",  ".jpg",  ".jpeg", ".webp", ".pdf", ".docx",
                                           ".pptx", ".xlsx", ".txt",  ".md",   ".csv", ".html"};
    QStringList found;
    // Depth first with an explicit stack, so no nesting can exhaust ours;
    // children are pushed in reverse to keep the walk's order.
    struct Visit {
        // Points into the caller's value, which is not changed during the walk, so the pointers
        // stay valid and no subtree is copied.
        const Json* value;
        // The nearest object key above the value; it is empty at the root, so a bare string there
        // is never taken.
        std::string key;
    };
    std::vector<Visit> stack{{&value, std::string()}};
    while (!stack.empty() && found.size() < kMaxExecutionArtifactPaths) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        const Json& v = *visit.value;
        if (v.is_object()) {
            std::vector<Visit> children;
            for (auto it = v.begin(); it != v.end(); ++it) children.push_back({&it.value(), it.key()});
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        } else if (v.is_array()) {
            // Array items inherit the key of their array, which is how the strings in
            // {"artifacts": ["/a/x.png"]} qualify. An object inside the array brings its own keys
            // instead.
            for (auto it = v.rbegin(); it != v.rend(); ++it) stack.push_back({&*it, visit.key});
        } else if (v.is_string()) {
            // "path" may stand anywhere in the key, as in "output_path", while "artifacts" must be
            // the whole key. Both are case-sensitive.
            const bool keyFits = visit.key.find("path") != std::string::npos || visit.key == "artifacts";
            if (!keyFits) continue;
            const QString text = jsonToQString(v.get<std::string>());
            if (!text.startsWith(QLatin1Char('/'))) continue;
            // Lower case serves only to compare the endings; the path is returned as written, so
            // "/a/X.PNG" keeps its capitals.
            const QString lower = text.toLower();
            const bool known = std::any_of(std::begin(kEndings), std::end(kEndings),
                                           [&](const char* ending) { return lower.endsWith(QLatin1String(ending)); });
            // A repeated path is dropped before it can use up a place under the limit.
            if (known && !found.contains(text)) found << text;
        }
    }
    return found;
}

}  // namespace kelto
