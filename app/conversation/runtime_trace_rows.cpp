#include "app/conversation/runtime_trace_rows.h"

#include "app/conversation/runtime_trace_stream.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// The same rows, texts and words as traceItemsFromRuntimeStream's.
RuntimeTraceItem row(QString id, QString kind, QString title, QString detail, QString status,
                     const TraceDisplayCopy& display) {
    return RuntimeTraceItem{std::move(id),     std::move(kind), std::move(title), std::move(detail),
                            std::move(status), display.title,   display.detail,   display.operation};
}

QString orElse(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

QString resultStatus(const QString& status) {
    return status == QLatin1String("success") || status == QLatin1String("ok") ? QStringLiteral("completed")
                                                                               : QStringLiteral("failed");
}

void noteWritten(RuntimeTraceChanges* changes, const QString& id, bool added) {
    if (!changes) return;
    QStringList& list = added ? changes->added : changes->updated;
    if (!list.contains(id)) list.append(id);
}

}  // namespace

void RuntimeTraceRows::adopt(const QList<RuntimeTraceItem>& rows) {
    if (m_rows.isSharedWith(rows)) return;
    m_rows = rows;
    rebuildIndex();
}

void RuntimeTraceRows::rebuildIndex() {
    m_index.clear();
    m_firstSequence = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_index.contains(m_rows[i].id)) m_index.insert(m_rows[i].id, i);
    }
}

qsizetype RuntimeTraceRows::position(const QString& id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? -1 : qsizetype(*it - m_firstSequence);
}

void RuntimeTraceRows::upsert(RuntimeTraceItem item, RuntimeTraceChanges* changes) {
    const qsizetype found = position(item.id);
    if (found >= 0) {
        RuntimeTraceItem& old = m_rows[found];
        if (text::isBlank(item.operation) && !text::isBlank(old.operation)) item.operation = old.operation;
        noteWritten(changes, item.id, false);
        old = std::move(item);
    } else {
        m_index.insert(item.id, m_firstSequence + m_rows.size());
        noteWritten(changes, item.id, true);
        m_rows.append(std::move(item));
    }
    // The newest rows are kept.
    while (m_rows.size() > kMaxTraceRows) {
        const QString id = m_rows.first().id;
        m_rows.removeFirst();
        const auto it = m_index.find(id);
        if (it != m_index.end() && *it == m_firstSequence) {
            m_index.erase(it);
            // A repeated id (only in a trace taken over) is found further on.
            for (qsizetype i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i].id == id) {
                    m_index.insert(id, m_firstSequence + 1 + i);
                    break;
                }
            }
        }
        ++m_firstSequence;
        if (changes && position(id) < 0) {
            changes->added.removeAll(id);
            changes->updated.removeAll(id);
            if (!changes->removed.contains(id)) changes->removed.append(id);
        }
    }
}

bool RuntimeTraceRows::apply(const Json& event, RuntimeTraceChanges* changes) {
    if (changes) *changes = {};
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
    const QString n = QString::number(m_rows.size());

    if (type == QLatin1String("safety_review")) {
        const QString hash = jsonread::textForm(event, "action_hash");
        QString rowStatus = QStringLiteral("completed");
        if (status == QLatin1String("blocked"))
            rowStatus = QStringLiteral("failed");
        else if (status == QLatin1String("warning"))
            rowStatus = QStringLiteral("warning");
        upsert(row(QStringLiteral("safety-") + (hash.isEmpty() ? QStringLiteral("session") : hash),
                   QStringLiteral("permission"), QStringLiteral("独立安全审核"), summary, rowStatus, {}),
               changes);
        return true;
    }
    if (type == QLatin1String("role_started")) {
        if (role.isEmpty()) return false;
        upsert(row(QStringLiteral("role-") + role, QStringLiteral("role"), role, orElse(summary, "模型角色开始处理"),
                   QStringLiteral("running"), display),
               changes);
        return true;
    }
    if (type == QLatin1String("role_message")) {
        if (role.isEmpty()) return false;
        upsert(row(QStringLiteral("role-") + role + QStringLiteral("-message"), QStringLiteral("role"), role,
                   message.isEmpty() ? summary : message, orElse(status, "completed"), display),
               changes);
        return true;
    }
    if (type == QLatin1String("message.delta") || type == QLatin1String("message.done")) {
        QString chosen = display.detail;
        if (chosen.isEmpty()) chosen = jsonread::textForm(event, "text");
        if (chosen.isEmpty()) chosen = message;
        if (text::isBlank(chosen) && text::isBlank(display.title)) return false;
        RuntimeTraceItem item = row(
            QStringLiteral("assistant-message-stream"), QStringLiteral("progress"),
            orElse(display.title, "正在生成回答"), chosen,
            type == QLatin1String("message.done") ? QStringLiteral("completed") : QStringLiteral("running"), display);
        item.displayDetail = chosen;
        upsert(std::move(item), changes);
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
        upsert(row(QStringLiteral("progress-") + (label.isEmpty() ? detail : label), QStringLiteral("progress"),
                   orElse(label, "进度"), detail, rowStatus, display),
               changes);
        return true;
    }
    if (type == QLatin1String("step_started")) {
        const QString id =
            stepId.isEmpty() ? QStringLiteral("step-start-") + n + QLatin1Char('-') + action + QLatin1Char('-') + target
                             : QStringLiteral("step-") + stepId;
        upsert(row(id, QStringLiteral("workspace"), orElse(action, "workspace action"), target,
                   QStringLiteral("running"), display),
               changes);
        return true;
    }
    if (type == QLatin1String("step_result")) {
        const QString newStatus = resultStatus(status);
        const QString newDetail = summary.isEmpty() ? jsonread::textForm(event, "stdout_preview") : summary;
        qsizetype found = -1;
        if (!stepId.isEmpty()) {
            found = position(QStringLiteral("step-") + stepId);
        } else {
            for (qsizetype i = m_rows.size() - 1; i >= 0 && found < 0; --i) {
                const auto& r = m_rows[i];
                if (r.kind == QLatin1String("workspace") && r.title == action && r.detail == target) found = i;
            }
        }
        if (found >= 0) {
            RuntimeTraceItem& old = m_rows[found];
            old = old.copyWith(newDetail.isEmpty() ? old.detail : newDetail, newStatus,
                               display.title.isEmpty() ? old.displayTitle : display.title,
                               display.detail.isEmpty() ? old.displayDetail : display.detail,
                               display.operation.isEmpty() ? old.operation : display.operation);
            noteWritten(changes, old.id, false);
            return true;
        }
        const QString id = stepId.isEmpty() ? QStringLiteral("step-result-") + n + QLatin1Char('-') + action +
                                                  QLatin1Char('-') + target
                                            : QStringLiteral("step-") + stepId;
        upsert(row(id, QStringLiteral("workspace"), orElse(action, "workspace action"),
                   newDetail.isEmpty() ? target : newDetail, newStatus, display),
               changes);
        return true;
    }
    const bool ready = type == QLatin1String("tool_call.ready");
    const bool started = type == QLatin1String("tool.execution.started");
    const bool done = type == QLatin1String("tool.execution.done");
    if (ready || started || done) {
        const QString callId = jsonread::textForm(event, "id");
        const QString name = jsonread::textForm(event, "name");
        const char* suffix = ready ? "tool-ready-" : started ? "tool-started-" : "tool-done-";
        const QString id = callId.isEmpty() ? QString::fromLatin1(suffix) + n : QStringLiteral("tool-") + callId;
        QString operation;
        if (ready) {
            operation = runtimeToolOperationFromStream(event, display.operation, name);
        } else {
            QString known;
            if (!callId.isEmpty()) {
                if (const qsizetype at = position(QStringLiteral("tool-") + callId); at >= 0)
                    known = text::trimmed(m_rows[at].operation);
            }
            operation = started
                            ? runtimeToolOperationFromStream(event, known.isEmpty() ? display.operation : known, name)
                            : (known.isEmpty() ? display.operation : known);
        }
        QString detail = display.detail;
        if (done && detail.isEmpty()) detail = observationSummaryFromStream(event);
        const char* fallbackTitle = ready ? "准备调用工具" : started ? "正在调用工具" : "工具调用完成";
        upsert(RuntimeTraceItem{id, QStringLiteral("workspace"), orElse(name, ready ? "tool_call" : "tool_execution"),
                                detail,
                                ready     ? QStringLiteral("waiting")
                                : started ? QStringLiteral("running")
                                          : resultStatus(status),
                                orElse(display.title, fallbackTitle), display.detail, operation},
               changes);
        return true;
    }
    return false;
}

}  // namespace kelto
