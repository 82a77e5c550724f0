/*
 * Turns the entries of one timeline block, with the owner's fold and row-limit state, into
 * widgets. New inputs, a tap on the header and the show-more action all end in refresh(), which
 * computes the model, calls build() if the form differs and then always calls update(). build()
 * makes the widgets mostly blank, and update() fills them from the model, so the two belong
 * together. The model refers to entries by index into m_inputs.entries and is therefore computed
 * anew whenever the inputs change. Widgets that drop out go through retire().
 */
#include "app/conversation/execution_labels.h"
#include "app/conversation/views/execution_block_view.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/conversation/views/answer_reveal.h"
#include "app/conversation/views/execution_entry_view.h"
#include "app/conversation/views/execution_live_ring.h"
#include "app/conversation/views/execution_mode_badge.h"
#include "app/conversation/views/execution_process_row.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/execution_status_dot.h"
#include "app/conversation/views/markdown_text.h"
#include "app/conversation/views/process_fold.h"
#include "app/conversation/views/process_rail.h"
#include "app/conversation/views/process_size_animation.h"
#include "app/conversation/views/process_thought_item.h"
#include "app/conversation/views/selectable_process_text.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_text_action.h"
#include "engine/clock.h"

namespace kelto {

using namespace executionstyle;
using Form = ExecutionBlockForm;

namespace {

// The widget must not have a layout yet, as Qt will not install a second one.
QVBoxLayout* columnOf(QWidget* widget) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// Quiet commentary: set off by a line at its start edge, 6 in, 2 above and
// below, the text 11 past the line.
class CommentaryFrame : public QWidget {
public:
    explicit CommentaryFrame(QWidget* child, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6 + 1 + 11, 2, 0, 2);
        layout->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(6, 2, 1, height() - 4), colormath::withAlpha(KeltoColors::ink(), 0.14));
    }
};

// Hidden at once, because deleteLater() waits for the event loop. The delay matters: the show-more
// action can be retired from inside its own callback, when refresh() finds no hidden rows left.
void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

}  // namespace

// Without a state from the owner the view makes its own, so m_state is set in either case and
// state() and isExpanded() can dereference it.
ExecutionBlockView::ExecutionBlockView(ExecutionBlockInputs inputs, std::shared_ptr<ExecutionBlockState> state,
                                       QWidget* parent)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_state(state ? std::move(state) : std::make_shared<ExecutionBlockState>()) {
    m_layout = columnOf(this);
    refresh();
}

ExecutionBlockView::~ExecutionBlockView() = default;

void ExecutionBlockView::setInputs(ExecutionBlockInputs inputs) {
    m_inputs = std::move(inputs);
    refresh();
}

// Reads the expanded flag and row limit from the state, so refresh() must settle the state before
// it calls this.
ExecutionBlockFlags ExecutionBlockView::flags() const {
    ExecutionBlockFlags f;
    f.live = m_inputs.live;
    f.stopping = m_inputs.stopping;
    f.quietCommentary = m_inputs.quietCommentary;
    f.canApprove = bool(m_inputs.request.approve);
    f.liveReasoning = m_inputs.liveReasoning;
    f.bypassedIds = m_inputs.bypassedIds;
    f.expanded = isExpanded();
    f.rowLimit = m_state->rowLimit;
    return f;
}

void ExecutionBlockView::refresh() {
    ++m_updates;
    // A block that settles folds again.
    const bool running = isExecutionBlockRunning(m_inputs.entries, m_inputs.live);
    // Must come before flags() is read, or the model would still be computed as expanded. On the
    // first refresh wasRunning is unset, which does not compare equal to true, so a fold state
    // kept by the owner survives a newly made view.
    if (m_state->wasRunning == true && !running) m_state->expanded.reset();
    m_state->wasRunning = running;
    m_model = executionBlockModel(m_inputs.entries, flags());
    // The test for m_content is needed for the first build: m_builtForm starts as empty, so a
    // first model of that form would otherwise look already built.
    const bool rebuild = !m_content || m_model.form != m_builtForm;
    if (rebuild) build();
    update(rebuild);
}

MarkdownText* ExecutionBlockView::commentary() const {
    if (m_quiet) return m_quiet;
    return m_reveal ? m_reveal->markdown() : nullptr;
}

// m_rowOrder mixes actions, thoughts and the show-more action; the cast picks out the wanted type
// and keeps the order.
QList<ExecutionEntryView*> ExecutionBlockView::entryViews() const {
    QList<ExecutionEntryView*> out;
    for (QWidget* widget : m_rowOrder)
        if (auto* view = qobject_cast<ExecutionEntryView*>(widget)) out << view;
    return out;
}

QList<ProcessThoughtItem*> ExecutionBlockView::thoughtItems() const {
    QList<ProcessThoughtItem*> out;
    for (QWidget* widget : m_rowOrder)
        if (auto* item = qobject_cast<ProcessThoughtItem*>(widget)) out << item;
    return out;
}

void ExecutionBlockView::toggle() {
    m_state->expanded = !isExpanded();
    refresh();
}

// The old parts are descendants of m_content and go with it. Their pointers are cleared at once,
// because the retired tree lives on until the event loop deletes it and update() must not write to
// it. A pointer left null also tells callers that the new form lacks that part.
void ExecutionBlockView::build() {
    ++m_builds;
    retire(m_content);
    m_header = nullptr;
    m_note = nullptr;
    m_noteHolder = nullptr;
    m_bodyAnimation = nullptr;
    m_rail = nullptr;
    m_rows = nullptr;
    m_showMore = nullptr;
    m_fold = nullptr;
    m_line = nullptr;
    m_card = nullptr;
    m_reveal = nullptr;
    m_quiet = nullptr;
    m_cardKey.clear();
    m_rowOrder.clear();
    m_rowWidgets.clear();
    m_builtForm = m_model.form;

    m_content = new QWidget(this);
    m_content->setMaximumWidth(kMaxWidth);
    m_layout->addWidget(m_content);
    QVBoxLayout* column = columnOf(m_content);
    const auto toggler = [this] { toggle(); };
    switch (m_model.form) {
        case Form::empty: m_content->hide(); break;
        case Form::processGroup: {
            m_header = new ExecutionProcessRow(QString(), m_content);
            m_header->setObjectName(QStringLiteral("execution-group-header"));
            m_header->setOnTap(toggler);
            column->addWidget(m_header);
            // The holder gives the note its indent and is shown or hidden as a whole, so an empty
            // note takes no height.
            m_noteHolder = new QWidget(m_content);
            QVBoxLayout* noteColumn = columnOf(m_noteHolder);
            noteColumn->setContentsMargins(kNoteIndent, 0, 0, 0);
            m_note = new KeltoElidedText(
                QString(), metaFont(), kMetaLine / kMeta.pixelSize, [] { return KeltoColors::inkDim(); }, m_noteHolder);
            noteColumn->addWidget(m_note);
            column->addWidget(m_noteHolder);
            // From the inside out: the rows' column, the rail around it, a plain box, then the
            // size animation. updateGroup() can thus hide the rail alone while the box stays in
            // the animation.
            auto* rows = new QWidget;
            m_rows = columnOf(rows);
            m_rail = new ProcessRail(rows);
            m_rail->setObjectName(QStringLiteral("execution-group-rail"));
            auto* box = new QWidget;
            columnOf(box)->addWidget(m_rail);
            m_bodyAnimation = new ProcessSizeAnimation(box, m_content);
            column->addWidget(m_bodyAnimation);
            break;
        }
        // An action list has no header or rail, so its rows go straight into the content's own
        // column.
        case Form::actionList: m_rows = column; break;
        case Form::thoughtRow:
        case Form::noticeRow: {
            m_header = new ExecutionProcessRow(QString(), m_content);
            m_header->setObjectName(m_model.form == Form::thoughtRow ? QStringLiteral("execution-thought-row")
                                                                     : QStringLiteral("execution-notice-row"));
            column->addWidget(m_header);
            // The fold gets a function that makes its content. That function reads m_foldText when
            // it is called, so the text must be set before the fold is expanded.
            m_fold = new ProcessFold(
                false,
                [this] {
                    auto* text = new SelectableProcessText(m_foldText, textFont(), kTextLine,
                                                           [] { return KeltoColors::inkMuted(); });
                    return new ProcessRail(text);
                },
                m_content);
            column->addWidget(m_fold);
            break;
        }
        case Form::quietCommentary: {
            m_quiet = new MarkdownText(QString(), 13, 19.0 / 13.0, [] { return KeltoColors::inkDim(); });
            column->addWidget(new CommentaryFrame(m_quiet, m_content));
            break;
        }
        case Form::commentary: {
            m_reveal = new AnswerReveal(QString(), false, m_content);
            column->addWidget(m_reveal);
            break;
        }
        // Nothing to make here: update() creates the card, as it also replaces it whenever its key
        // changes.
        case Form::requestCard: break;
        case Form::entryLine: {
            // The bypassed option is only a starting value; the update() that follows sets it from
            // bypassedIds.
            const ExecutionEntry& e = m_inputs.entries[m_model.first];
            m_line = new ExecutionEntryView(e, {false, e.kind == QLatin1String("notice"), false, m_inputs.openers},
                                            m_content);
            column->addWidget(m_line);
            break;
        }
    }
    m_content->show();
    // Hidden again, since the show() just above also undid the hide() made for this form in the
    // switch.
    if (m_model.form == Form::empty) m_content->hide();
}

void ExecutionBlockView::update(bool rebuilt) {
    switch (m_model.form) {
        case Form::empty: break;
        case Form::processGroup: updateGroup(); break;
        case Form::actionList: updateRows(m_rows); break;
        case Form::thoughtRow: updateThought(); break;
        case Form::noticeRow: updateNotice(); break;
        case Form::quietCommentary: m_quiet->setText(m_inputs.entries[m_model.first].title); break;
        case Form::commentary: {
            const ExecutionEntry& e = m_inputs.entries[m_model.first];
            // An entry that has already finished is still revealed if it is under 750 ms old. With
            // e.at at 10,000, a refresh at 10,700 counts as fresh and one at 10,750 does not.
            // Without the reveal input neither case counts.
            const bool fresh = Clock::current().epochMillis() - e.at < kRevealWindowMs;
            m_reveal->setLive(m_inputs.reveal && (e.active() || fresh));
            m_reveal->setText(e.title);
            break;
        }
        case Form::requestCard: {
            const ExecutionEntry& e = m_inputs.entries[m_model.first];
            // The fields are joined with a null character so that neighbours cannot run together:
            // "ab" and "c" give a different key from "a" and "bc". The two callbacks enter as 1 or
            // 0, for set or unset.
            const QString key = QStringList{e.id,
                                            e.title,
                                            e.status,
                                            e.detail,
                                            e.target,
                                            m_inputs.requestHint,
                                            QString::number(bool(m_inputs.request.deny)),
                                            QString::number(bool(m_inputs.request.addDetails))}
                                    .join(QChar(0));
            // An unchanged key leaves the present card alone. After a rebuild the old card has
            // gone with the old content, so a new one is made whatever the key says.
            if (!rebuilt && key == m_cardKey) break;
            retire(m_card);
            m_card = new RequestCard(e, m_inputs.request, m_inputs.requestHint, m_content);
            // The cast holds because build() gave m_content its layout through columnOf().
            static_cast<QVBoxLayout*>(m_content->layout())->addWidget(m_card);
            m_cardKey = key;
            break;
        }
        case Form::entryLine: {
            const ExecutionEntry& e = m_inputs.entries[m_model.first];
            m_line->setEntry(
                e, {false, e.kind == QLatin1String("notice"), m_inputs.bypassedIds.contains(e.id), m_inputs.openers});
            break;
        }
    }
}

void ExecutionBlockView::updateGroup() {
    m_header->setTitle(m_model.title);
    m_header->setExpanded(isExpanded());
    m_header->setColor(m_model.muted ? ExecutionProcessRow::ColorFn([] { return KeltoColors::inkMuted(); }) : nullptr);
    // A leading widget of the right kind is kept. While the ring stays on, updates do not replace
    // it, and a change from one group icon to another only swaps the glyph. A new widget is made
    // just when the kind changes.
    if (m_model.ring) {
        if (!qobject_cast<ExecutionLiveRing*>(m_header->leading())) m_header->setLeading(new ExecutionLiveRing);
    } else if (auto* glyph = qobject_cast<KeltoIcon*>(m_header->leading())) {
        glyph->setIcon(m_model.groupIcon);
    } else {
        m_header->setLeading(icon(m_model.groupIcon, 13, [] { return KeltoColors::inkDim(); }));
    }
    if (m_model.current && !m_model.mode.isEmpty()) {
        if (auto* badge = qobject_cast<ExecutionModeBadge*>(m_header->trailing()))
            badge->setMode(m_model.mode);
        else
            m_header->setTrailing(new ExecutionModeBadge(m_model.mode));
    } else {
        m_header->setTrailing(nullptr);
    }
    m_note->setText(m_model.progressNote);
    m_noteHolder->setVisible(!m_model.progressNote.isEmpty());
    // The rows come first, then the rail's visibility, and the animation is told last, once the
    // body has its final content.
    updateRows(m_rows);
    m_rail->setVisible(m_model.hasBody);
    m_bodyAnimation->contentChanged();
}

void ExecutionBlockView::updateRows(QVBoxLayout* column) {
    // True for both callers, so the rows of a plain action list get the same options as those of a
    // group.
    const bool inGroup = true;
    QList<QWidget*> order;
    // Two spare places: one for the live thought, one for the show-more action.
    order.reserve(qsizetype(m_model.rows.size()) + 2);
    // Each call takes a new pass number. Rows used in this call are stamped with it, and a row
    // with an older stamp is known to be out of the model.
    ++m_rowPass;
    // Rows are found by kind and entry id and kept where they are; only rows
    // whose entry changed are refreshed.
    const auto rowFor = [this](const RowKey& key) -> Row& {
        // Inserts a row with a null widget when the key is new, which is how the code below tells
        // making from updating. The reference must be used up before the next call, as a later
        // insertion can move the hash's contents.
        Row& row = m_rowWidgets[key];
        row.pass = m_rowPass;
        return row;
    };
    for (const ExecutionBlockRow& model : m_model.rows) {
        const ExecutionEntry& e = m_inputs.entries[model.entry];
        // The kind is part of the key, so an entry shown first as an action and then as a thought
        // gets a separate widget. The static_casts below rely on this.
        Row& row = rowFor({e.id, model.thought ? RowKey::thought : RowKey::action});
        if (model.thought) {
            if (row.widget)
                static_cast<ProcessThoughtItem*>(row.widget)->setEntry(e, false);
            else
                row.widget = new ProcessThoughtItem(e, false);
        } else {
            const ExecutionEntryViewOptions options{inGroup, false, model.bypassed, m_inputs.openers};
            if (row.widget)
                static_cast<ExecutionEntryView*>(row.widget)->setEntry(e, options);
            else
                row.widget = new ExecutionEntryView(e, options);
        }
        order << row.widget;
    }
    if (!m_model.liveThought.isEmpty()) {
        const ExecutionEntry live(QStringLiteral("live-thinking"), QStringLiteral("reasoning_summary"),
                                  localizedText("Thinking", "思考中"), QStringLiteral("running"), m_model.liveThought);
        Row& row = rowFor({QString(), RowKey::live});
        if (row.widget)
            static_cast<ProcessThoughtItem*>(row.widget)->setEntry(live, true);
        else
            row.widget = new ProcessThoughtItem(live, true);
        order << row.widget;
    }
    // A larger hash means that some rows were not used in this pass. If it held a, b and c and the
    // model now shows b, c and d, it has four rows against three in the order, and a is retired.
    // The check must come before the show-more action joins the order: that action is not in the
    // hash and would hide one leftover row from the count.
    if (m_rowWidgets.size() > order.size()) {
        for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
            if (it->pass == m_rowPass) {
                ++it;
                continue;
            }
            retire(it->widget);
            it = m_rowWidgets.erase(it);
        }
    }

    if (m_model.hiddenRows > 0) {
        const QString label = S::isEn() ? QStringLiteral("Show more (%1 left)").arg(m_model.hiddenRows)
                                        : QString::fromUtf8("显示更多（剩余 %1 项）").arg(m_model.hiddenRows);
        if (!m_showMore) {
            m_showMore = new KeltoTextAction(label, [this] {
                // The limit is raised in the shared state, so it outlasts this widget when the
                // owner keeps that state. refresh() then computes the model with the new limit.
                m_state->rowLimit += kExecutionRowLimitStep;
                refresh();
            });
            m_showMore->setObjectName(QStringLiteral("execution-show-more"));
        }
        m_showMore->setText(label);
        m_showMore->setAccessibleName(label);
        order << m_showMore;
    } else if (m_showMore) {
        retire(m_showMore);
        m_showMore = nullptr;
    }

    // Compares widget pointers. Rows that only changed their content leave the layout untouched.
    if (order == m_rowOrder) return;
    // Going from a, b to a, b, c adds just c. Going from a, b, show-more to a, b, c, show-more
    // does not count, since c stands where the action was, and the column is refilled.
    const bool appended = order.size() > m_rowOrder.size() && order.mid(0, m_rowOrder.size()) == m_rowOrder;
    // Deleting a layout item does not delete its widget, so the kept rows can be added again
    // below. The column must hold nothing but these rows.
    if (!appended) {
        while (column->count() > 0) delete column->takeAt(0);
    }
    for (qsizetype i = appended ? m_rowOrder.size() : 0; i < order.size(); ++i) {
        QWidget* widget = order[i];
        // The layout shows a new row with the next pass; showing it here
        // would lay the whole body out again once per row.
        if (widget == m_showMore)
            column->addWidget(widget, 0, Qt::AlignLeft);
        else
            column->addWidget(widget);
    }
    m_rowOrder = order;
}

void ExecutionBlockView::updateThought() {
    const bool hasText = !m_model.thoughtText.isEmpty();
    m_header->setTitle(m_model.title);
    m_header->setColor(m_model.muted ? ExecutionProcessRow::ColorFn([] { return KeltoColors::inkMuted(); }) : nullptr);
    if (m_model.ring) {
        if (!qobject_cast<ExecutionLiveRing*>(m_header->leading())) m_header->setLeading(new ExecutionLiveRing);
    } else {
        m_header->setLeading(nullptr);
    }
    // With no text there is nothing to unfold: the header gets neither an expanded state nor a tap
    // handler. Both are set on each update, so a thought whose text arrives later becomes foldable
    // then.
    m_header->setExpanded(hasText ? std::optional<bool>(isExpanded()) : std::nullopt);
    m_header->setOnTap(hasText ? std::function<void()>([this] { toggle(); }) : std::function<void()>());
    // Stored before setExpanded(), which may make the content from it. If the content exists
    // already, its text is replaced directly; the inner cast holds because build() puts a
    // SelectableProcessText into that rail.
    m_foldText = m_model.thoughtText;
    if (auto* rail = qobject_cast<ProcessRail*>(m_fold->content()))
        static_cast<SelectableProcessText*>(rail->child())->setText(m_foldText);
    m_fold->setExpanded(hasText && isExpanded());
}

void ExecutionBlockView::updateNotice() {
    const ExecutionEntry& e = m_inputs.entries[m_model.first];
    m_header->setTitle(e.title);
    m_header->setColor([] { return KeltoColors::inkMuted(); });
    // These three statuses give a red dot; any other status gives amber.
    const bool red = e.status == QLatin1String("failed") || e.status == QLatin1String("denied") ||
                     e.status == QLatin1String("unknown");
    const auto dotColor = red ? warningRed : warningAmber;
    if (auto* dot = qobject_cast<ExecutionStatusDot*>(m_header->leading()))
        dot->setColor(dotColor);
    else
        m_header->setLeading(new ExecutionStatusDot(dotColor));
    // Folds in the same way as a thought row, with the entry's detail as the text. A notice
    // without detail stays closed even if the state says expanded.
    const bool hasDetail = !e.detail.isEmpty();
    m_header->setExpanded(hasDetail ? std::optional<bool>(isExpanded()) : std::nullopt);
    m_header->setOnTap(hasDetail ? std::function<void()>([this] { toggle(); }) : std::function<void()>());
    m_foldText = e.detail;
    if (auto* rail = qobject_cast<ProcessRail*>(m_fold->content()))
        static_cast<SelectableProcessText*>(rail->child())->setText(m_foldText);
    m_fold->setExpanded(hasDetail && isExpanded());
}

}  // namespace kelto
