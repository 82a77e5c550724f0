/*
 * Decides how a run of execution entries is shown as one block. A first pass picks the visible
 * entries. If an action or a thought is among them, the block becomes a process group, a plain
 * list of actions or, with no action, a thought row; else the first visible entry chooses the
 * form. Rows and the visible list hold indices into the entries, so a model must be read with the
 * same list it was built from.
 */
#include "app/conversation/execution_block_model.h"

#include "app/conversation/execution_labels.h"
#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }
bool isAction(const ExecutionEntry& e) { return e.kind == QLatin1String("action"); }
bool isThought(const ExecutionEntry& e) { return e.kind == QLatin1String("reasoning_summary"); }

// Serves blocks with no visible action: the thoughts' trimmed details are joined by blank lines,
// with the live reasoning last while the block is live. Other visible entries add nothing to the
// text.
void thoughtRow(const QList<ExecutionEntry>& entries, const ExecutionBlockFlags& flags, ExecutionBlockModel& m) {
    m.form = ExecutionBlockForm::thoughtRow;
    QStringList parts;
    std::vector<qsizetype> thoughts;
    for (qsizetype i : m.visible) {
        if (!isThought(entries[i])) continue;
        thoughts.push_back(i);
        const QString detail = text::trimmed(entries[i].detail);
        if (!detail.isEmpty()) parts << detail;
    }
    const QString live = text::trimmed(flags.liveReasoning);
    if (flags.live && !live.isEmpty()) parts << live;
    m.thoughtText = parts.join(QStringLiteral("\n\n"));
    if (flags.stopping) {
        m.title = localizedText("Stopping", "正在停止");
    } else if (flags.live) {
        m.title = localizedText("Thinking", "思考中");
    } else if (thoughts.size() == 1 && entries[thoughts[0]].id.startsWith(QLatin1String("summary-")) &&
               !isOneOfWords(entries[thoughts[0]].title, {"已思考", "思考记录"})) {
        // A finished block with a single thought takes that thought's own title, provided its id
        // starts with "summary-" and the title is not one of the two generic words; otherwise the
        // localized label below is used.
        m.title = entries[thoughts[0]].title;
    } else {
        m.title = localizedText("Thought", "已思考");
    }
    m.ring = flags.live && !flags.stopping;
    // While stopping, the ring is gone but the row stays muted.
    m.muted = flags.live || flags.stopping;
}

// Gathers the actions and their states first, because these decide what follows: the form, then
// the rows, then the title and the icon.
void processGroup(const QList<ExecutionEntry>& entries, const ExecutionBlockFlags& flags, ExecutionBlockModel& m) {
    std::vector<qsizetype> actionIndex;
    std::vector<qsizetype> running;
    bool anyThought = false;
    bool anySettledWell = false;
    for (qsizetype i : m.visible) {
        const ExecutionEntry& e = entries[i];
        if (isThought(e)) anyThought = true;
        if (!isAction(e)) continue;
        actionIndex.push_back(i);
        if (e.active()) running.push_back(i);
        if (isOneOfWords(e.status, {"completed", "partial"})) anySettledWell = true;
    }
    if (actionIndex.empty()) return thoughtRow(entries, flags, m);
    // Copies of the actions, for the few texts that need the whole list.
    const auto actions = [&] {
        QList<ExecutionEntry> out;
        out.reserve(qsizetype(actionIndex.size()));
        for (qsizetype i : actionIndex) out << entries[i];
        return out;
    };

    if (!running.empty()) {
        // With several actions running, the last in entry order stands for the group and supplies
        // the mode and the progress note.
        m.current = running.back();
        m.mode = executionMode(entries[*m.current]);
    }
    bool parallel = false;
    bool allCommands = true;
    if (running.size() > 1) {
        for (qsizetype i : running) {
            if (executionMode(entries[i]) == QLatin1String("parallel")) parallel = true;
            if (!isOneOfWords(entries[i].operation, {"run_shell", "run_python"})) allCommands = false;
        }
    }
    // The flag starts out true and is tested only when two or more actions run, so without this
    // line a single running action of another kind would be titled as a number of commands.
    allCommands = parallel && allCommands;

    const auto bypassed = [&](qsizetype i) { return flags.bypassedIds.contains(entries[i].id); };
    // Nothing runs, no action completed even partly and there is no thought, as with a lone failed
    // action: the actions are listed directly, and the return below comes before a title is set.
    if (running.empty() && !flags.live && !anySettledWell && !anyThought) {
        m.form = ExecutionBlockForm::actionList;
        for (qsizetype i : actionIndex) {
            if (qsizetype(m.rows.size()) >= flags.rowLimit) break;
            m.rows.push_back({i, false, bypassed(i)});
        }
        m.hasBody = !m.rows.empty();
        return;
    }
    m.form = ExecutionBlockForm::processGroup;
    if (flags.expanded) {
        for (qsizetype i : m.visible) {
            if (qsizetype(m.rows.size()) >= flags.rowLimit) break;
            m.rows.push_back({i, isThought(entries[i]), isAction(entries[i]) && bypassed(i)});
        }
        // With 30 visible entries and a limit of 20, 20 rows are shown and 10 are counted as
        // hidden.
        m.hiddenRows = std::max<qsizetype>(0, qsizetype(m.visible.size()) - flags.rowLimit);
    } else {
        // Collapsed, the group still shows the actions whose status is in the list below, such as
        // failed or waiting ones. The current action is skipped because the progress note is taken
        // from it, and bypassed ones are left out.
        for (qsizetype i : actionIndex) {
            const ExecutionEntry& e = entries[i];
            if (m.current && i == *m.current) continue;
            if (!isOneOfWords(e.status, {"failed", "timed_out", "partial", "denied", "unknown", "waiting", "stopping"}))
                continue;
            if (bypassed(i)) continue;
            m.rows.push_back({i, false, false});
        }
    }

    const bool en = S::isEn();
    const QString n = QString::number(running.size());
    // The order matters: stopping wins over the rest, a parallel run is counted, otherwise the
    // current action is named, and the summary appears only when nothing runs and the block is not
    // live.
    if (flags.stopping)
        m.title = localizedText("Stopping", "正在停止");
    else if (allCommands)
        m.title =
            en ? QStringLiteral("Running ") + n + QStringLiteral(" commands") : u8("正在并行运行 ") + n + u8(" 条命令");
    else if (parallel)
        m.title =
            en ? QStringLiteral("Running ") + n + QStringLiteral(" actions") : u8("正在并行执行 ") + n + u8(" 项操作");
    else if (m.current)
        m.title = executionActiveLabel(entries[*m.current]);
    else if (!flags.live)
        m.title = executionGroupSummary(actions());
    else
        m.title = localizedText("Thinking", "思考中");

    m.ring = !flags.stopping && (m.current || flags.live);
    // The icon takes the ring's place, so it is chosen only when there is no ring.
    if (!m.ring) m.groupIcon = executionGroupIcon(actions());
    m.muted = m.current || flags.live || flags.stopping;
    if (m.current) m.progressNote = executionProgressLabel(entries[*m.current]);
    if (flags.expanded && flags.live) m.liveThought = text::trimmed(flags.liveReasoning);
    m.hasBody = !m.rows.empty() || (flags.expanded && !flags.liveReasoning.isEmpty());
}

}  // namespace

// A process group has a chevron even without a body, while a thought row needs text to open.
bool ExecutionBlockModel::hasChevron() const {
    switch (form) {
        case ExecutionBlockForm::processGroup: return true;
        case ExecutionBlockForm::thoughtRow: return !thoughtText.isEmpty();
        default: return false;
    }
}

// Checks the whole list, including entries the model leaves out of its visible ones.
bool isExecutionBlockRunning(const QList<ExecutionEntry>& entries, bool live) {
    return live || std::any_of(entries.begin(), entries.end(), [](const ExecutionEntry& e) { return e.active(); });
}

ExecutionBlockModel executionBlockModel(const QList<ExecutionEntry>& entries, const ExecutionBlockFlags& flags) {
    ExecutionBlockModel m;
    bool process = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ExecutionEntry& e = entries[i];
        if (e.kind == QLatin1String("task_plan") || executionEntryIsRedundantNarration(e)) continue;
        m.visible.push_back(i);
        process = process || isAction(e) || isThought(e);
    }
    // When every entry was skipped above, or there were none, the model goes back with its
    // defaults and no form chosen.
    if (m.visible.empty()) return m;
    m.first = m.visible.front();
    if (process) {
        processGroup(entries, flags, m);
        return m;
    }
    // No action or thought is visible here. A request becomes a card only while it is active and
    // can be approved; a settled one ends up as a plain line, as does a notice that is neither
    // active nor asking for attention.
    const ExecutionEntry& first = entries[m.first];
    if (first.kind == QLatin1String("commentary"))
        m.form = flags.quietCommentary ? ExecutionBlockForm::quietCommentary : ExecutionBlockForm::commentary;
    else if (first.kind == QLatin1String("request") && first.active() && flags.canApprove)
        m.form = ExecutionBlockForm::requestCard;
    else if (first.kind == QLatin1String("notice") && (first.active() || first.attention()))
        m.form = ExecutionBlockForm::noticeRow;
    else
        m.form = ExecutionBlockForm::entryLine;
    return m;
}

}  // namespace kelto
