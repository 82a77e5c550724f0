/*
 * Folds stream events into trace rows. foldRuntimeTraceEvent reads the event's type, derives a
 * stable row id and texts, and writes through a RuntimeTraceTarget, so the same rules serve both a
 * plain list and an indexed model. The ids carry the state between events: a start and its result
 * meet in one row because both build the same id. The other functions extract arguments and
 * shorten paths, values and commands for display.
 */
#include "app/conversation/runtime_trace_stream.h"

#include <QRegularExpression>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// The order of the keys is their priority, and a blank value counts as missing, so the search goes
// on to the next key.
QString firstNonEmptyTrimmed(const Json& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        QString v = text::trimmed(jsonread::textForm(map, key));
        if (!v.isEmpty()) return v;
    }
    return QString();
}

// The id, kind, title, detail and status are moved in, while the display texts are copied because
// callers may still need them. The values must stay in the field order of RuntimeTraceItem.
RuntimeTraceItem row(QString id, QString kind, QString title, QString detail, QString status,
                     const TraceDisplayCopy& display) {
    return RuntimeTraceItem{std::move(id),     std::move(kind), std::move(title), std::move(detail),
                            std::move(status), display.title,   display.detail,   display.operation};
}

// Tests for empty, not blank: a value of spaces is kept.
QString orElse(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// Whatever is not "success" or "ok" becomes "failed", and that includes an empty status.
QString resultStatus(const QString& status) {
    return status == QLatin1String("success") || status == QLatin1String("ok") ? QStringLiteral("completed")
                                                                               : QStringLiteral("failed");
}

// True when some run of white space is not already one plain blank.
bool needsSpaceCollapse(const QString& t) {
    // Remembers whether the last character was white space. A lone tab or a second blank in a row
    // gives true; single blanks between words give false.
    bool previous = false;
    for (const QChar c : t) {
        const bool space = text::isEcmaSpace(c.unicode());
        if (space && (c != QLatin1Char(' ') || previous)) return true;
        previous = space;
    }
    return false;
}

}  // namespace

QString runtimeStreamText(const Json& event, const char* key) { return jsonread::textForm(event, key); }

TraceDisplayCopy runtimeTraceDisplayFromStream(const Json& event) {
    // Without a display object all three texts stay empty, which later makes readableTraceCopy
    // derive them from the row itself.
    const Json* display = jsonread::object(event, "display");
    if (!display) return {};
    return TraceDisplayCopy{firstNonEmptyTrimmed(*display, {"title", "summary"}),
                            firstNonEmptyTrimmed(*display, {"detail", "thought", "sentence"}),
                            firstNonEmptyTrimmed(*display, {"operation", "command"})};
}

// The input list is left unchanged: the copy shares its storage until the first write.
// RuntimeTraceRows::upsert follows the same rules in place, so a change to the merging or to the
// row cap has to be made in both.
QList<RuntimeTraceItem> upsertRuntimeTraceItem(const QList<RuntimeTraceItem>& rows, const RuntimeTraceItem& item) {
    QList<RuntimeTraceItem> out = rows;
    qsizetype found = -1;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].id == item.id) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        RuntimeTraceItem replacement = item;
        // Later events for a row often carry no operation; the known one is kept so that the label
        // does not vanish.
        if (text::isBlank(item.operation) && !text::isBlank(out[found].operation)) {
            replacement.operation = out[found].operation;
        }
        out[found] = replacement;
    } else {
        out.append(item);
    }
    // Cuts from the front, so the oldest rows go and the row just appended stays.
    if (out.size() > kMaxTraceRows) out = out.mid(out.size() - kMaxTraceRows);
    return out;
}

// The id is built as in the fold's tool branch. An empty call id returns early, since "tool-"
// alone would name no particular call.
QString existingToolOperation(const QList<RuntimeTraceItem>& rows, const QString& toolCallId) {
    if (toolCallId.isEmpty()) return QString();
    const QString id = QStringLiteral("tool-") + toolCallId;
    for (const auto& r : rows) {
        if (r.id == id) return text::trimmed(r.operation);
    }
    return QString();
}

// Arguments may arrive as an object or as a string holding JSON. Every other form, including a
// string that decodes to an array or a number, gives an empty object, so callers can look up keys
// without checking the type.
Json runtimeStreamArguments(const Json& event) {
    const Json* args = jsonread::member(event, "arguments");
    if (!args) return Json::object();
    if (args->is_object()) return *args;
    if (args->is_string()) {
        const QString raw = jsonToQString(args->get_ref<const std::string&>());
        // Blank text is settled here and does not have to go through a parser exception.
        if (text::isBlank(raw)) return Json::object();
        try {
            Json decoded = parseJson(raw);
            if (decoded.is_object()) return decoded;
        } catch (const JsonFormatError&) {
            // arguments that are not JSON are no arguments
        }
    }
    return Json::object();
}

// The first key with non-blank text wins, so the callers' key lists are in order of preference.
QString runtimeArgumentText(const Json& arguments, const QStringList& keys) {
    for (const auto& key : keys) {
        QString v = text::trimmed(jsonread::textForm(arguments, key.toUtf8().constData()));
        if (!v.isEmpty()) return v;
    }
    return QString();
}

QString cleanTraceText(const QString& input) {
    static const QRegularExpression intake(QStringLiteral("\\bP1_Intake\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression classify(QStringLiteral("Classify user input into Wendrix light/full mode\\.?"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression light(QStringLiteral("\\bLight mode\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spaces(QStringLiteral("[" KELTO_ECMA_SPACE "]+"));
    QString t = input;
    // Every refresh of a running turn cleans each row's texts several times:
    // run a pattern only when its text can be there.
    if (t.contains(QLatin1String("p1_intake"), Qt::CaseInsensitive)) t.replace(intake, QStringLiteral("处理方式判断"));
    // The cheap test looks for the beginning of the sentence, while the pattern needs all of it; a
    // text with just the beginning stays as it is. The full stop is optional in the pattern, so it
    // goes with the sentence when present.
    if (t.contains(QLatin1String("classify user input"), Qt::CaseInsensitive)) {
        t.replace(classify, QStringLiteral("判断这次任务适合快速回答还是完整流程"));
    }
    if (t.contains(QLatin1String("light mode"), Qt::CaseInsensitive)) t.replace(light, QStringLiteral("快速处理"));
    // Collapsing comes after the replacements and before the final trim, so single blanks at the
    // ends are left for the trim to remove.
    if (needsSpaceCollapse(t)) t.replace(spaces, QStringLiteral(" "));
    return text::trimmed(t);
}

// A file name at the very end stands for the whole value, however long: "cat docs/notes.txt" gives
// "notes.txt". Other text is cut at 96 UTF-16 units and marked with dots, so a sentence of 120
// units is shortened and one of 96 is not.
QString compactTraceValue(const QString& input) {
    static const QRegularExpression fileName(QStringLiteral("[^/" KELTO_ECMA_SPACE "]+(?:\\.[A-Za-z0-9_+-]+)\\z"));
    QString cleaned = cleanTraceText(input);
    if (cleaned.isEmpty()) return QString();
    const auto match = fileName.match(cleaned);
    if (match.hasMatch()) return match.captured(0);
    if (cleaned.size() > 96) return text::cutUtf16(cleaned, 96) + QStringLiteral("...");
    return cleaned;
}

// Keeps the last two segments, so that files of the same name in different folders can be told
// apart: "C:\work\src\main.cpp" becomes "src/main.cpp". Empty segments are skipped, so "src/app/"
// gives "src/app".
QString compactTracePath(const QString& input) {
    QString t = cleanTraceText(input).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (t.isEmpty()) return QString();
    const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    if (!t.isEmpty() && isQuote(t.front())) t.remove(0, 1);
    // The second emptiness test is needed: a text that was a single quote is empty by now, and
    // back() must not be called on an empty string.
    if (!t.isEmpty() && isQuote(t.back())) t.chop(1);
    t = text::trimmed(t);
    const QStringList segments = t.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Reached when nothing but slashes, or nothing at all, is left; "/" is returned as "/".
    if (segments.isEmpty()) return compactTraceValue(t);
    if (segments.size() == 1) return segments.first();
    return segments[segments.size() - 2] + QLatin1Char('/') + segments.last();
}

// Picks the most telling argument for the kind of tool: the command for shells, scripts and tests,
// the query and place for searches, the path for the rest. The fallback is returned when that
// argument is missing.
QString runtimeToolOperationFromStream(const Json& event, const QString& fallback, const QString& toolName) {
    static const QRegularExpression command(QStringLiteral("run_shell|shell|exec|command"));
    static const QRegularExpression python(QStringLiteral("run_python|python"));
    static const QRegularExpression tests(QStringLiteral("run_tests|typecheck|lint|test"));
    static const QRegularExpression search(QStringLiteral("search_text|grep|search|find"));
    const Json args = runtimeStreamArguments(event);
    const QString path =
        runtimeArgumentText(args, {QStringLiteral("path"), QStringLiteral("target"), QStringLiteral("root"),
                                   QStringLiteral("directory"), QStringLiteral("dir"), QStringLiteral("cwd")});
    const QString query =
        runtimeArgumentText(args, {QStringLiteral("pattern"), QStringLiteral("query"), QStringLiteral("search"),
                                   QStringLiteral("needle"), QStringLiteral("text")});
    const QString cmd = runtimeArgumentText(
        args, {QStringLiteral("command"), QStringLiteral("cmd"), QStringLiteral("script"), QStringLiteral("code")});
    // The patterns are case-sensitive, so the name is put in lower case before matching.
    const QString name = toolName.toLower();
    // Tested before the search pattern, so a name that fits both is treated as a command. The
    // command is returned whole, not shortened.
    if (command.match(name).hasMatch() || python.match(name).hasMatch() || tests.match(name).hasMatch()) {
        return cmd.isEmpty() ? fallback : cmd;
    }
    if (search.match(name).hasMatch()) {
        if (!query.isEmpty() && !path.isEmpty()) {
            return QStringLiteral("在 ") + compactTracePath(path) + QStringLiteral(" 中搜索 “") +
                   compactTraceValue(query) + QStringLiteral("”");
        }
        if (!query.isEmpty()) return QStringLiteral("搜索 “") + compactTraceValue(query) + QStringLiteral("”");
        if (!path.isEmpty()) return compactTracePath(path);
        return fallback;
    }
    return path.isEmpty() ? fallback : compactTracePath(path);
}

// A summary in the metadata is preferred to the output, and the error text is used when neither
// has content.
QString observationSummaryFromStream(const Json& event) {
    const Json* observation = jsonread::object(event, "observation");
    if (!observation) return QString();
    if (const Json* metadata = jsonread::object(*observation, "metadata")) {
        QString summary = text::trimmed(jsonread::textForm(*metadata, "summary"));
        if (!summary.isEmpty()) return summary;
    }
    return firstNonEmptyTrimmed(*observation, {"output", "error"});
}

// The result tells whether a row was written. Each type has its own branch that returns, and an
// event that lacks what its row needs is left out with false.
bool foldRuntimeTraceEvent(RuntimeTraceTarget& rows, const Json& event) {
    const QString type = jsonread::textForm(event, "type");
    const QString role = jsonread::textForm(event, "role");
    const QString phase = jsonread::textForm(event, "phase");
    const QString summary = jsonread::textForm(event, "summary");
    const QString message = jsonread::textForm(event, "message");
    const QString action = jsonread::textForm(event, "action");
    const QString target = jsonread::textForm(event, "target");
    const QString status = jsonread::textForm(event, "status");
    const QString stepId = jsonread::textForm(event, "step_id");
    const TraceDisplayCopy display = runtimeTraceDisplayFromStream(event);
    // The count is taken before any write and goes into the ids of events that bring none of their
    // own.
    const QString n = QString::number(rows.count());

    if (type == QLatin1String("safety_review")) {
        const QString hash = jsonread::textForm(event, "action_hash");
        QString rowStatus = QStringLiteral("completed");
        if (status == QLatin1String("blocked"))
            rowStatus = QStringLiteral("failed");
        else if (status == QLatin1String("warning"))
            rowStatus = QStringLiteral("warning");
        // Reviews with the same hash share a row and replace one another; those without a hash
        // share "safety-session".
        rows.upsert(row(QStringLiteral("safety-") + (hash.isEmpty() ? QStringLiteral("session") : hash),
                        QStringLiteral("permission"), QStringLiteral("独立安全审核"), summary, rowStatus, {}));
        return true;
    }
    if (type == QLatin1String("role_started")) {
        if (role.isEmpty()) return false;
        // This id differs from that of role_message, so a role's start and its message stand as
        // two rows.
        rows.upsert(row(QStringLiteral("role-") + role, QStringLiteral("role"), role,
                        orElse(summary, "模型角色开始处理"), QStringLiteral("running"), display));
        return true;
    }
    if (type == QLatin1String("role_message")) {
        if (role.isEmpty()) return false;
        rows.upsert(row(QStringLiteral("role-") + role + QStringLiteral("-message"), QStringLiteral("role"), role,
                        message.isEmpty() ? summary : message, orElse(status, "completed"), display));
        return true;
    }
    if (type == QLatin1String("message.delta") || type == QLatin1String("message.done")) {
        // The text replaces the row's earlier text because the id is fixed; it is not appended.
        // The display detail comes first, then "text", then "message".
        QString chosen = display.detail;
        if (chosen.isEmpty()) chosen = jsonread::textForm(event, "text");
        if (chosen.isEmpty()) chosen = message;
        // A piece of mere white space writes nothing unless a title comes with it, so it cannot
        // blank out the text already shown.
        if (text::isBlank(chosen) && text::isBlank(display.title)) return false;
        RuntimeTraceItem item = row(
            QStringLiteral("assistant-message-stream"), QStringLiteral("progress"),
            orElse(display.title, "正在生成回答"), chosen,
            type == QLatin1String("message.done") ? QStringLiteral("completed") : QStringLiteral("running"), display);
        // Set again because the text may have come from "text" or "message". As a display detail
        // it is used by readableTraceCopy with its inner line breaks, where a derived detail would
        // have its white space collapsed.
        item.displayDetail = chosen;
        rows.upsert(std::move(item));
        return true;
    }
    if (type == QLatin1String("progress")) {
        const QString label = phase.isEmpty() ? role : phase;
        const QString detail = message.isEmpty() ? summary : message;
        if (label.isEmpty() && detail.isEmpty()) return false;
        QString rowStatus = status;
        if (rowStatus.isEmpty()) {
            rowStatus = label == QLatin1String("DONE") ? QStringLiteral("completed") : QStringLiteral("running");
        }
        // One row per label, so repeated news of a phase updates it. Without a label the detail
        // becomes the id, and each different text gets its own row.
        rows.upsert(row(QStringLiteral("progress-") + (label.isEmpty() ? detail : label), QStringLiteral("progress"),
                        orElse(label, "进度"), detail, rowStatus, display));
        return true;
    }
    if (type == QLatin1String("step_started")) {
        // With a step id the result finds this row directly. Without one, three existing rows, the
        // action "read" and the target "a.txt" give "step-start-3-read-a.txt".
        const QString id =
            stepId.isEmpty() ? QStringLiteral("step-start-") + n + QLatin1Char('-') + action + QLatin1Char('-') + target
                             : QStringLiteral("step-") + stepId;
        rows.upsert(row(id, QStringLiteral("workspace"), orElse(action, "workspace action"), target,
                        QStringLiteral("running"), display));
        return true;
    }
    if (type == QLatin1String("step_result")) {
        const QString newStatus = resultStatus(status);
        const QString newDetail = summary.isEmpty() ? jsonread::textForm(event, "stdout_preview") : summary;
        qsizetype found = -1;
        if (!stepId.isEmpty()) {
            found = rows.find(QStringLiteral("step-") + stepId);
        } else {
            // Searches from the newest row back, so that when the same action ran twice on one
            // target, the result goes to the later one. A result with its own text overwrites the
            // detail, and unless that text equals the target, the row does not match again.
            for (qsizetype i = rows.count() - 1; i >= 0 && found < 0; --i) {
                const RuntimeTraceItem& r = rows.at(i);
                if (r.kind == QLatin1String("workspace") && r.title == action && r.detail == target) found = i;
            }
        }
        if (found >= 0) {
            // A reference into the list that is about to be written: the new row is built from it
            // in full before replace runs, and it must not be used after that. Empty texts in the
            // event keep the old ones.
            const RuntimeTraceItem& old = rows.at(found);
            rows.replace(found, old.copyWith(newDetail.isEmpty() ? old.detail : newDetail, newStatus,
                                             display.title.isEmpty() ? old.displayTitle : display.title,
                                             display.detail.isEmpty() ? old.displayDetail : display.detail,
                                             display.operation.isEmpty() ? old.operation : display.operation));
            return true;
        }
        // No start row was found, so the result makes its own; with a step id it still takes the
        // shared id, and a later event for that step will meet it.
        const QString id = stepId.isEmpty() ? QStringLiteral("step-result-") + n + QLatin1Char('-') + action +
                                                  QLatin1Char('-') + target
                                            : QStringLiteral("step-") + stepId;
        rows.upsert(row(id, QStringLiteral("workspace"), orElse(action, "workspace action"),
                        newDetail.isEmpty() ? target : newDetail, newStatus, display));
        return true;
    }
    const bool ready = type == QLatin1String("tool_call.ready");
    const bool started = type == QLatin1String("tool.execution.started");
    const bool done = type == QLatin1String("tool.execution.done");
    if (ready || started || done) {
        const QString callId = jsonread::textForm(event, "id");
        const QString name = jsonread::textForm(event, "name");
        const char* suffix = ready ? "tool-ready-" : started ? "tool-started-" : "tool-done-";
        // The three tool events share a row through the call id. Without one, each makes a
        // separate row, such as "tool-ready-4".
        const QString id = callId.isEmpty() ? QString::fromLatin1(suffix) + n : QStringLiteral("tool-") + callId;
        QString operation;
        if (ready) {
            operation = runtimeToolOperationFromStream(event, display.operation, name);
        } else {
            QString known;
            if (!callId.isEmpty()) {
                if (const qsizetype at = rows.find(QStringLiteral("tool-") + callId); at >= 0)
                    known = text::trimmed(rows.at(at).operation);
            }
            // At the start the arguments come first, then the operation already known, then the
            // display one. At the end the known operation wins and the arguments are not read, so
            // the label stays what it was while the tool ran.
            operation = started
                            ? runtimeToolOperationFromStream(event, known.isEmpty() ? display.operation : known, name)
                            : (known.isEmpty() ? display.operation : known);
        }
        QString detail = display.detail;
        // The observation goes into the raw detail, while the display detail below stays as the
        // event sent it.
        if (done && detail.isEmpty()) detail = observationSummaryFromStream(event);
        const char* fallbackTitle = ready ? "准备调用工具" : started ? "正在调用工具" : "工具调用完成";
        // The whole row is replaced at each stage, from waiting to running to the result; just a
        // non-blank operation survives when the new one is blank.
        rows.upsert(RuntimeTraceItem{id, QStringLiteral("workspace"),
                                     orElse(name, ready ? "tool_call" : "tool_execution"), detail,
                                     ready     ? QStringLiteral("waiting")
                                     : started ? QStringLiteral("running")
                                               : resultStatus(status),
                                     orElse(display.title, fallbackTitle), display.detail, operation});
        return true;
    }
    return false;
}

namespace {

// The plain list: each write copies it (shared until then).
class ListTarget final : public RuntimeTraceTarget {
public:
    // Takes a shared copy, so the caller's list is not touched by the writes.
    explicit ListTarget(const QList<RuntimeTraceItem>& rows) : rows(rows) {}
    qsizetype count() const override { return rows.size(); }
    const RuntimeTraceItem& at(qsizetype i) const override { return rows[i]; }
    qsizetype find(const QString& id) const override {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].id == id) return i;
        }
        return -1;
    }
    // Leaves merging and the row cap to the pure function, which may return a list shifted by the
    // rows it dropped.
    void upsert(RuntimeTraceItem row) override { rows = upsertRuntimeTraceItem(rows, row); }
    void replace(qsizetype i, RuntimeTraceItem row) override { rows[i] = std::move(row); }

    QList<RuntimeTraceItem> rows;
};

}  // namespace

// The fold's result is not needed: an event that writes nothing returns the rows as they came.
QList<RuntimeTraceItem> traceItemsFromRuntimeStream(const QList<RuntimeTraceItem>& rows, const Json& event) {
    ListTarget target(rows);
    foldRuntimeTraceEvent(target, event);
    // The move is written out because a member of a local object is not moved from automatically;
    // without it the list would be copied, though sharing its storage.
    return std::move(target.rows);
}

}  // namespace kelto
