/*
 * Turns a raw trace row into the title, detail and operation label a user reads. Display texts
 * carried by the row win unless they look internal; otherwise the texts are derived from the row's
 * kind and then from patterns tried in a fixed order. readableTraceCopy is the entry that combines
 * the three single-field functions, which can also be called alone. Apart from the patterns, built
 * once on first use, nothing is kept between calls.
 */
#include "app/conversation/readable_trace_copy.h"

#include <QRegularExpression>

#include <vector>

#include "app/conversation/runtime_trace_stream.h"
#include "app/conversation/trace_text_rules.h"
#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Compiling a pattern is costly, so callers keep the result in a static instead of calling this
// for each row.
QRegularExpression caseless(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
}

bool matches(const QRegularExpression& pattern, const QString& text) { return pattern.match(text).hasMatch(); }

// The space macro is pasted into the character class as text, and the hyphen stands last so that
// it means itself. "P1_Intake", "P1-Intake" and "P1Intake" all match.
const QRegularExpression& intakePattern() {
    static const QRegularExpression p = caseless("P1[_" KELTO_ECMA_SPACE "-]?Intake|Classify user input");
    return p;
}
// "P1-Intake" matches here too, because the hyphen ends the word, so callers must test
// intakePattern first. "P1_Intake" does not match, since an underscore counts as part of the word.
const QRegularExpression& p1Pattern() {
    static const QRegularExpression p = caseless("\\bP1\\b|Light mode");
    return p;
}
const QRegularExpression& p2Pattern() {
    static const QRegularExpression p = caseless("\\bP2\\b");
    return p;
}

// A null bare label marks a verb that has a title but no operation text; readableTraceOperation
// tests for it before using either label.
struct WorkspaceVerb {
    QRegularExpression pattern;
    const char* title;
    const char* bare;    // operation without a value
    const char* prefix;  // operation before the value
};

// The first match wins and the patterns match anywhere in the title, so the order decides mixed
// names: "search_and_edit" counts as a search, not as a write.
const std::vector<WorkspaceVerb>& workspaceVerbs() {
    static const std::vector<WorkspaceVerb> verbs{
        {caseless("read|cat|open|get"), "正在读取文件", "Read", "Read "},
        {caseless("grep|search|rg|find"), "正在搜索内容", "Search", "Search "},
        {caseless("list|ls|glob"), "正在查找文件", "List files", "List "},
        {caseless("shell|exec|run|command"), "正在运行命令", "Run command", "Run "},
        {caseless("write|create|patch|edit"), "正在准备写入", "Write file", "Write "},
        {caseless("delete|remove|rm"), "正在处理删除请求", nullptr, nullptr},
    };
    return verbs;
}

// The fixed Chinese title is accepted beside the string table's one, so a row is recognised
// whichever text the table currently returns.
bool isUserTaskRow(const RuntimeTraceItem& item, const QString& title) {
    return item.kind == QLatin1String("task") || title == S::userTask() || title == QString::fromUtf8("用户任务");
}

TraceDisplayCopy processingCopy() { return TraceDisplayCopy{QString::fromUtf8("正在处理请求"), QString(), QString()}; }

TraceDisplayCopy computedCopy(const RuntimeTraceItem& item) {
    return TraceDisplayCopy{readableTraceTitle(item), readableTraceDetail(item), readableTraceOperation(item)};
}

}  // namespace

bool isInternalTraceItem(const RuntimeTraceItem& item) {
    return looksLikeInternalTraceText(item.title + QLatin1Char(' ') + item.detail);
}

// The display texts are judged before the raw ones, because a display text that looks internal
// must not be shown even though it is filled in.
TraceDisplayCopy readableTraceCopy(const RuntimeTraceItem& item) {
    const QString dTitle = text::trimmed(item.displayTitle);
    const QString dDetail = text::trimmed(item.displayDetail);
    const QString dOperation = text::trimmed(item.operation);
    // The prefix is the one foldRuntimeTraceEvent gives to "progress" events. The streamed answer
    // also has the kind "progress" but another id, so it is not treated as such a row.
    const bool progressRow = item.id.startsWith(QLatin1String("progress-"));
    if (looksLikeInternalTraceText(dTitle + QLatin1Char(' ') + dDetail)) {
        return progressRow ? processingCopy() : computedCopy(item);
    }
    // Each field falls back on its own: a row with just a display title keeps it and gets a
    // derived detail and operation.
    if (!dTitle.isEmpty() || !dDetail.isEmpty()) {
        return TraceDisplayCopy{dTitle.isEmpty() ? readableTraceTitle(item) : dTitle,
                                dDetail.isEmpty() ? readableTraceDetail(item) : dDetail,
                                dOperation.isEmpty() ? readableTraceOperation(item) : dOperation};
    }
    if (isInternalTraceItem(item) && progressRow) return processingCopy();
    return computedCopy(item);
}

QString workspaceTraceTitle(const QString& title) {
    for (const auto& verb : workspaceVerbs()) {
        if (matches(verb.pattern, title)) return QString::fromUtf8(verb.title);
    }
    return QString::fromUtf8("正在执行一步操作");
}

// Kinds are tested before text, so a workspace row whose detail mentions P1 still gets its title
// from its verb. Title and detail are searched as one string, which lets a phase name in either of
// them decide.
QString readableTraceTitle(const RuntimeTraceItem& item) {
    const QString title = text::trimmed(item.title);
    const QString detail = text::trimmed(item.detail);
    const QString probe = title + QLatin1Char(' ') + detail;
    static const QRegularExpression p3 = caseless("\\bP3\\b|tool|execution");
    if (isUserTaskRow(item, title)) return QString::fromUtf8("收到你的请求");
    if (item.kind == QLatin1String("permission")) return QString::fromUtf8("需要你确认权限");
    if (item.kind == QLatin1String("permission_shadow")) return QString::fromUtf8("权限策略影子评估");
    if (item.kind == QLatin1String("clarification")) return QString::fromUtf8("需要补充信息");
    if (item.kind == QLatin1String("workspace")) return workspaceTraceTitle(title);
    if (matches(intakePattern(), probe)) return QString::fromUtf8("正在判断处理方式");
    if (matches(p1Pattern(), probe)) return QString::fromUtf8("正在整理执行方案");
    if (matches(p2Pattern(), probe)) return QString::fromUtf8("正在规划步骤");
    if (matches(p3, probe)) return QString::fromUtf8("正在执行任务");
    if (title == QLatin1String("DONE")) return QString::fromUtf8("正在收尾");
    return cleanTraceText(title.isEmpty() ? QString::fromUtf8("正在推进任务") : title);
}

QString readableTraceDetail(const RuntimeTraceItem& item) {
    const QString title = text::trimmed(item.title);
    QString detail = text::trimmed(item.detail);
    const QString probe = title + QLatin1Char(' ') + detail;
    // Narrower than the pattern in readableTraceTitle: a row that merely mentions a tool gets the
    // general title there but keeps its own cleaned detail here.
    static const QRegularExpression p3 = caseless("\\bP3\\b");
    if (isUserTaskRow(item, title)) return detail;
    if (item.kind == QLatin1String("workspace")) {
        // The target is shortened to its file name where it ends in one: "src/main.cpp" is shown
        // as "main.cpp".
        return detail.isEmpty() ? QString::fromUtf8("我在通过本地环境获取必要信息。")
                                : QString::fromUtf8("目标：") + compactTraceValue(detail);
    }
    if (item.kind == QLatin1String("permission_shadow")) {
        return detail.isEmpty() ? QString::fromUtf8("仅记录权限策略判断，不影响本次执行。") : detail;
    }
    if (matches(intakePattern(), probe)) return QString::fromUtf8("我在判断这次任务适合快速回答还是完整流程。");
    if (matches(p1Pattern(), probe)) return QString::fromUtf8("我在把需求拆成可执行步骤，并准备调用需要的工具。");
    if (matches(p2Pattern(), probe)) return QString::fromUtf8("我在检查约束、权限和可用上下文。");
    if (matches(p3, probe)) return QString::fromUtf8("我在执行具体操作，并把结果整理成可回答的信息。");
    if (title == QLatin1String("DONE")) return QString::fromUtf8("我在整理结果，准备给出最终回答。");
    return cleanTraceText(detail);
}

QString readableTraceOperation(const RuntimeTraceItem& item) {
    QString operation = text::trimmed(item.operation);
    if (!operation.isEmpty()) return operation;
    if (item.kind != QLatin1String("workspace")) return QString();
    const QString v = compactTraceValue(text::trimmed(item.detail));
    QString title = text::trimmed(item.title);
    for (const auto& verb : workspaceVerbs()) {
        // The entry without labels is the last one, so leaving the loop here skips no other verb;
        // a labelled entry placed after it would never be reached. The joined text below then
        // applies: "remove" with "src/a.txt" gives "remove a.txt".
        if (!verb.bare) break;  // removals have no operation label
        if (matches(verb.pattern, title)) {
            return v.isEmpty() ? QString::fromUtf8(verb.bare) : QString::fromUtf8(verb.prefix) + v;
        }
    }
    if (title.isEmpty() && v.isEmpty()) return QString();
    if (!v.isEmpty()) return title + QLatin1Char(' ') + v;
    return title;
}

// Units are whole and rounded down. 3675 seconds give m = 61, h = 1 and min = 1, so "1h 1m"; 3659
// give min = 0 and so just "1h".
QString formatElapsedDuration(qint64 seconds) {
    const qint64 s = seconds < 0 ? 0 : seconds;
    const qint64 m = s / 60;
    const qint64 sec = s % 60;
    const qint64 h = m / 60;
    const qint64 min = m % 60;
    const bool en = S::isEn();
    const auto n = [](qint64 v) { return QString::number(v); };
    if (s < 60) return n(s) + (en ? QStringLiteral("s") : QString::fromUtf8(" 秒"));
    if (s < 3600) {
        if (sec == 0) return n(m) + (en ? QStringLiteral("m") : QString::fromUtf8(" 分钟"));
        return en ? n(m) + QStringLiteral("m ") + n(sec) + QStringLiteral("s")
                  : n(m) + QString::fromUtf8(" 分 ") + n(sec) + QString::fromUtf8(" 秒");
    }
    if (min == 0) return n(h) + (en ? QStringLiteral("h") : QString::fromUtf8(" 小时"));
    return en ? n(h) + QStringLiteral("h ") + n(min) + QStringLiteral("m")
              : n(h) + QString::fromUtf8(" 小时 ") + n(min) + QString::fromUtf8(" 分");
}

}  // namespace kelto
