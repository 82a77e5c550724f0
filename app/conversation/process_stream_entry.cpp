/*
 * Turns trace rows into the short lines of a process stream and merges them with entries already
 * held. A row is filtered and reduced to one candidate text, then its kind, status and operation
 * decide the wording, detail, command and icon. The result is remembered per row and thread, so a
 * refresh derives only what changed. A running turn's list is held entries, the live thinking
 * line, then trace lines, with duplicates removed before the length is cut. For a finished turn
 * the live thinking line gives way to one with the elapsed time.
 */
#include "app/conversation/process_stream_entry.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <initializer_list>
#include <utility>
#include <vector>

#include "app/conversation/readable_trace_copy.h"
#include "app/conversation/runtime_trace_stream.h"
#include "app/conversation/trace_text_rules.h"
#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

namespace {

using Kind = ProcessStreamEntryKind;

QString u(const char* text) { return QString::fromUtf8(text); }

// Goes by the text, not the kind, because a finished "已思考" line is of the thinking kind too and
// must not match.
bool startsWithThinking(const ProcessStreamEntry& e) { return e.text.startsWith(u("正在思考")); }

// Serves both the live and the finished line. The done flag is set for both; only the live one is
// given a start time.
ProcessStreamEntry thinkingEntry(const QString& text, const std::optional<QDateTime>& startedAt) {
    return ProcessStreamEntry{text,           QString(), QString(), IconGlyph::lucide(kThinkingGlyph),
                              Kind::thinking, true,      false,     startedAt};
}

// Case-sensitive and Latin-1 only: callers lower-case the text first, and needles must stay plain
// ASCII.
bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* n : needles) {
        if (text.contains(QLatin1String(n))) return true;
    }
    return false;
}

// The phrases for one kind in its three outcomes. withObject tells whether the file, path or skill
// name is appended to the phrase.
struct Wording {
    const char* failed;
    const char* running;
    const char* done;
    bool withObject;
};

// Kinds without fixed phrases leave the switch and give nullopt, which makes processEntryText fall
// back to the text taken from the trace.
std::optional<Wording> wordingFor(Kind kind) {
    switch (kind) {
        case Kind::skill: return Wording{"加载技能失败", "正在加载技能", "已加载技能", true};
        case Kind::fileRead: return Wording{"读取失败", "正在读取", "已读取", true};
        case Kind::fileSearch: return Wording{"搜索失败", "正在搜索", "已搜索", true};
        case Kind::directory: return Wording{"查看目录失败", "正在查看目录", "已查看目录", true};
        case Kind::fileWrite: return Wording{"更新失败", "正在更新", "已更新", true};
        case Kind::command: return Wording{"命令执行失败", "正在执行命令", "已执行命令", false};
        case Kind::verification: return Wording{"验证未通过", "正在验证", "已完成验证", false};
        case Kind::network: return Wording{"网络请求失败", "正在获取网络信息", "已获取网络信息", false};
        case Kind::permission: return Wording{"权限未通过", "等待权限确认", "权限检查完成", false};
        case Kind::status:
        case Kind::thinking:
        case Kind::vision: break;
    }
    return std::nullopt;
}

}  // namespace

// Held thinking lines are left out and at most one fresh one is added, so an old one never stands
// beside the live one. Held entries come before trace lines, so when both say the same, the held
// one survives the de-duplication.
QList<ProcessStreamEntry> visibleProcessEntriesFor(const QList<RuntimeTraceItem>& trace,
                                                   const QList<ProcessStreamEntry>& entries, bool thinkingActive,
                                                   const std::optional<QDateTime>& thinkingStartedAt) {
    QList<ProcessStreamEntry> out;
    out.reserve(entries.size() + trace.size() + 1);
    for (const auto& e : entries) {
        if (!startsWithThinking(e)) out.append(e);
    }
    if (thinkingActive) out.append(thinkingEntry(u("正在思考"), thinkingStartedAt));
    out.append(processEntriesFromTrace(trace));
    // Duplicates go first; otherwise they would use up places in the limited list and push out
    // distinct lines.
    return takeLast(dedupeProcessEntries(out));
}

// An "已思考" line already present is kept and no second one is added. With seconds at 0 or below,
// the live line simply disappears without a replacement.
QList<ProcessStreamEntry> completedThinkingEntriesFor(const QList<ProcessStreamEntry>& entries, qint64 seconds) {
    QList<ProcessStreamEntry> out;
    bool hasThought = false;
    for (const auto& e : entries) {
        if (startsWithThinking(e)) continue;
        if (e.text.startsWith(u("已思考"))) hasThought = true;
        out.append(e);
    }
    if (seconds > 0 && !hasThought) {
        out.append(thinkingEntry(u("已思考 ") + formatElapsedDuration(seconds), std::nullopt));
    }
    return out;
}

namespace {

// The line a trace row gives, before de-duplication. It depends on the row
// and the interface language only.
std::optional<ProcessStreamEntry> lineForRow(const RuntimeTraceItem& row) {
    if (row.kind == QLatin1String("task")) return std::nullopt;
    const auto humanized = humanizedOperationalTraceText(row);
    // An empty result hides the row, while no result at all lets it go on to the other sources of
    // text below.
    if (humanized && humanized->isEmpty()) return std::nullopt;
    const TraceDisplayCopy copy = readableTraceCopy(row);
    QString source = naturalTraceText(row, humanized);
    if (source.isEmpty()) source = text::trimmed(copy.detail);
    if (source.isEmpty()) source = text::trimmed(copy.title);
    const QString candidate = cleanTraceText(source);
    // Text that reads like the answer itself is kept out of the progress lines.
    if (candidate.isEmpty() || looksLikeUserFacingAnswerText(candidate)) return std::nullopt;
    return processEntryFromTrace(row, candidate);
}

// A running turn's trace is derived again on every refresh while only a row
// or two changed since the last one: each row's line is remembered by the
// row's id together with the row itself, so an unchanged row costs one
// comparison instead of some forty pattern matches.
class RowLineMemo {
public:
    // The reference points into the hash, so it holds only until the next call, which may insert
    // or clear; callers copy what they keep. Rows that give no line are remembered as well, so
    // they are not derived again either.
    const std::optional<ProcessStreamEntry>& lineFor(const RuntimeTraceItem& row) {
        const bool english = S::isEn();
        auto it = m_lines.find(row.id);
        // The language is compared too, since the same row gives another line after a language
        // switch.
        if (it != m_lines.end() && it->english == english && it->row == row) return it->line;
        // Rows of earlier turns are not asked for again; keep a few traces' worth.
        if (m_lines.size() >= kCapacity) m_lines.clear();
        // Replaces whatever was stored under this id, so a changed row leaves no stale version
        // behind.
        it = m_lines.insert(row.id, Remembered{row, english, lineForRow(row)});
        return it->line;
    }

private:
    static constexpr qsizetype kCapacity = 4 * kMaxTraceRows;
    struct Remembered {
        RuntimeTraceItem row;
        bool english = false;
        std::optional<ProcessStreamEntry> line;
    };
    QHash<QString, Remembered> m_lines;
};

}  // namespace

// Gives the distinct lines of a trace in row order, without limiting their number;
// visibleProcessEntriesFor does that later.
QList<ProcessStreamEntry> processEntriesFromTrace(const QList<RuntimeTraceItem>& trace) {
    // Per thread: the refreshes run on the interface thread, tests may run elsewhere.
    thread_local RowLineMemo memo;
    QList<ProcessStreamEntry> out;
    QSet<QString> seen;
    for (const auto& row : trace) {
        const auto& entry = memo.lineFor(row);
        if (!entry) continue;
        // The detail is part of this key, so rows differing only in detail both pass here.
        // dedupeProcessEntries leaves it out and keeps just the first of them.
        const QString key = entry->text + QLatin1Char('\n') + entry->detail + QLatin1Char('\n') + entry->command;
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append(*entry);
    }
    return out;
}

// Builds the entry for one row; text is the fallback for kinds without fixed phrases. A finished
// row with the words "read_file" and the operation "lib/main.dart" is a file read, its object is
// "main.dart", and the line becomes "已读取 main.dart".
std::optional<ProcessStreamEntry> processEntryFromTrace(const RuntimeTraceItem& item, const QString& text) {
    const Kind kind = processEntryKindForTrace(item);
    const QString operation = text::trimmed(item.operation);
    // Waiting counts as running; a status that is neither of these nor failed is worded as done.
    const bool running = item.status == QLatin1String("running") || item.status == QLatin1String("waiting");
    const bool failed = item.status == QLatin1String("failed");
    const QString object = processEntryObject(item, kind, operation);
    const QString line = processEntryText(kind, object, failed, running, text);
    // The generic "processing the request" line says nothing by itself, so it needs an operation
    // to be shown.
    if (line.isEmpty() || (line == u("正在处理请求") && operation.isEmpty())) return std::nullopt;
    // These two kinds have phrases without an object, so the operation travels in the command
    // field instead.
    const bool commandKind = kind == Kind::command || kind == Kind::verification;
    return ProcessStreamEntry{line,
                              processEntryDetail(item, kind, operation, line, commandKind),
                              commandKind ? operation : QString(),
                              traceProcessIcon(item),
                              kind,
                              !running,
                              failed,
                              std::nullopt};
}

// Keeps the first of equal entries and their order. The command is in the key because all commands
// share one phrase: two different finished commands both read "已执行命令" and must both stay.
QList<ProcessStreamEntry> dedupeProcessEntries(const QList<ProcessStreamEntry>& entries) {
    QList<ProcessStreamEntry> out;
    QSet<QString> seen;
    for (const auto& e : entries) {
        const QString key = e.text + QLatin1Char('\n') + e.command;
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append(e);
    }
    return out;
}

// Drops the oldest entries, as the newest are at the end.
QList<ProcessStreamEntry> takeLast(const QList<ProcessStreamEntry>& entries) {
    if (entries.size() <= kMaxProcessEntries) return entries;
    return entries.mid(entries.size() - kMaxProcessEntries);
}

// Permission rows are settled by their kind alone; for others the kind, title and operation are
// searched together.
ProcessStreamEntryKind processEntryKindForTrace(const RuntimeTraceItem& item) {
    if (item.kind == QLatin1String("permission") || item.kind == QLatin1String("permission_shadow")) {
        return Kind::permission;
    }
    return processStreamEntryKind(item.kind + QLatin1Char(' ') + item.title + QLatin1Char(' ') + item.operation);
}

ProcessStreamEntryKind processStreamEntryKind(const QString& text) {
    // The first match wins, so the order is part of the rules: "run_shell npm test" is a
    // verification because \btest\b is tried before the command patterns. Moving a broad pattern
    // up changes the kind of rows below it. The list is compiled once, on first use.
    static const std::vector<std::pair<QRegularExpression, Kind>> rules = [] {
        const auto re = [](const char* p) { return QRegularExpression(QString::fromUtf8(p)); };
        return std::vector<std::pair<QRegularExpression, Kind>>{
            {re("permission|授权|权限"), Kind::permission},
            {re("load_skill|invoke_skill|加载技能|使用技能|技能"), Kind::skill},
            {re("run_tests|typecheck|lint|\\btest\\b|verify|build|验证|测试"), Kind::verification},
            {re("run_shell|run_python|shell|exec|command|terminal|执行命令|命令|终端|(?:^|[" KELTO_ECMA_SPACE
                "])(?:du|ls|cat|rg|grep|find|pwd|npm|node|dart|flutter|git)(?:[" KELTO_ECMA_SPACE "]|\\z)"),
             Kind::command},
            {re("image_vision|screenshot|vision|看图|截图|图片|图像"), Kind::vision},
            {re("web|http|fetch|weather|network|联网|网络|网页"), Kind::network},
            {re("search_text|grep|search|\\brg\\b|搜索|检索|查找"), Kind::fileSearch},
            {re("find_paths|list_dir|file_tree|detect_dependencies|detect_package_manager|detect_test_command|"
                "repo_summary|list|glob|\\bls\\b|目录|列出|依赖"),
             Kind::directory},
            {re("write|append|edit|replace|create|copy|move|delete|patch|写入|更新|修改|编辑|创建|删除"),
             Kind::fileWrite},
            {re("read|open|stat|summarize_file|读取|打开"), Kind::fileRead},
        };
    }();
    // The patterns are written in lower case and match case-sensitively.
    const QString lower = text.toLower();
    for (const auto& [pattern, kind] : rules) {
        if (pattern.match(lower).hasMatch()) return kind;
    }
    return Kind::status;
}

// Picks what the line is about: the operation if there is one, else the detail. File reads and
// writes show only a file name, directories a path.
QString processEntryObject(const RuntimeTraceItem& item, ProcessStreamEntryKind kind, const QString& operation) {
    const bool fileKind = kind == Kind::fileRead || kind == Kind::fileWrite;
    // Such a search phrase is passed on whole, because processEntryText builds its sentence around
    // the leading "在 ".
    if (kind == Kind::fileSearch && operation.startsWith(u("在 "))) return operation;
    if (!operation.isEmpty()) {
        if (fileKind) return compactTraceFileName(operation);
        if (kind == Kind::directory) return compactTracePath(operation);
        return compactTraceValue(operation);
    }
    const QString detail = text::trimmed(item.detail);
    return fileKind ? compactTraceFileName(detail) : compactTracePath(detail);
}

// Takes the last name with an extension: "a/b.txt c/d.txt" gives "d.txt". Text without one, such
// as "Makefile", is shortened as a path.
QString compactTraceFileName(const QString& text) {
    static const QRegularExpression fileName(
        QStringLiteral("([^/" KELTO_ECMA_SPACE "]+\\.[A-Za-z0-9_+-]+)(?:[" KELTO_ECMA_SPACE "]|\\z)"));
    QString last;
    auto it = fileName.globalMatch(text);
    while (it.hasNext()) last = it.next().captured(1);
    return last.isEmpty() ? compactTracePath(text) : last;
}

QString processEntryText(ProcessStreamEntryKind kind, const QString& object, bool failed, bool running,
                         const QString& fallback) {
    const auto wording = wordingFor(kind);
    if (!wording) return fallback;
    if (kind == Kind::fileSearch && object.startsWith(u("在 "))) {
        if (failed) return u("未能") + object;
        // Drops the two units "在 ", which "正在 " already covers: "在 src 中搜索" becomes "正在 src 中搜索".
        if (running) return u("正在 ") + object.mid(2);
        return u("已") + object;
    }
    // Failure outranks running if both flags are set.
    QString phrase = u(failed ? wording->failed : running ? wording->running : wording->done);
    if (!wording->withObject || object.isEmpty()) return phrase;
    return phrase + QLatin1Char(' ') + object;
}

// Tries the display detail, then the detail, then the path in the operation, and returns the first
// that adds something to the line; empty when none does.
QString processEntryDetail(const RuntimeTraceItem& item, ProcessStreamEntryKind kind, const QString& operation,
                           const QString& text, bool commandKind) {
    Q_UNUSED(kind);
    for (const QString& raw : {item.displayDetail, item.detail}) {
        const QString cleaned = cleanTraceText(raw);
        if (cleaned.isEmpty() || cleaned == text || looksLikeInternalTraceText(cleaned) ||
            looksLikeUserFacingAnswerText(cleaned)) {
            continue;
        }
        QString compact = compactTraceValue(cleaned);
        // Checked again after shortening, since the short form may already stand in the line.
        if (!compact.isEmpty() && !text.contains(compact)) return compact;
    }
    // Commands are excluded because their operation is already shown in the command field.
    if (!commandKind && operation.contains(QLatin1Char('/'))) {
        QString path = compactTracePath(operation);
        if (!path.isEmpty() && !text.contains(path)) return path;
    }
    return QString();
}

// Chosen by plain substrings apart from the entry's kind, and the first group that matches wins:
// "search_files" gets the search icon although "file" would match further down.
IconGlyph traceProcessIcon(const RuntimeTraceItem& item) {
    if (item.kind == QLatin1String("permission_shadow")) return IconGlyph::lucide(0xE1FF);
    const QString probe = (item.kind + QLatin1Char(' ') + item.title + QLatin1Char(' ') + item.operation).toLower();
    if (containsAny(probe, {"search", "grep", "find", "rg"})) return IconGlyph::lucide(0xE151);
    if (containsAny(probe, {"shell", "exec", "run", "command"})) return IconGlyph::lucide(0xE181);
    if (containsAny(probe, {"read", "open", "file"})) return IconGlyph::lucide(0xE0CC);
    if (containsAny(probe, {"write", "patch", "edit"})) return IconGlyph::lucide(0xE31F);
    if (containsAny(probe, {"web", "http", "fetch"})) return IconGlyph::lucide(0xE0E8);
    if (item.kind == QLatin1String("workspace")) return IconGlyph::lucide(0xE1B1);
    return IconGlyph::lucide(0xE36A);
}

}  // namespace kelto
