/*
 * Shows a conversation as a scrolling list with a composer, scrollbar, turn ruler, return button
 * and live status laid over it. Inputs are turned into an entry list, which the row source reads
 * to build or update row widgets; both must therefore describe the same messages. A long history
 * is decoded and positioned behind a loading surface first, and a frame-by-frame settle step then
 * places the list at the remembered offset or the end. After that, auto-follow keeps the end in
 * view until the user scrolls, and a generation counter lets a newer scroll intent cancel older
 * animations. Every overlay is refreshed and placed from one routine.
 */
#include "app/conversation/views/chat_workspace.h"

#include <QEasingCurve>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/conversation/chat_list_rules.h"
#include "app/conversation/chat_reply_artifacts.h"
#include "app/conversation/views/chat_list_view.h"
#include "app/conversation/views/chat_message_card.h"
#include "app/conversation/views/chat_return_to_latest_button.h"
#include "app/conversation/views/completed_execution_timeline_view.h"
#include "app/conversation/views/composer.h"
#include "app/conversation/views/empty_chat_guide.h"
#include "app/conversation/views/execution_block_view.h"
#include "app/conversation/views/execution_live_status.h"
#include "app/conversation/views/chat_image_results_view.h"
#include "app/conversation/views/inline_task_plan_card.h"
#include "app/conversation/views/pending_status.h"
#include "app/conversation/views/reasoning_row.h"
#include "app/conversation/views/runtime_trace_panel.h"
#include "app/conversation/views/stable_chat_scrollbar.h"
#include "app/conversation/views/turn_ruler.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/views/global_loading_surface.h"
#include "engine/detach.h"

namespace kelto {

namespace {

// A fixed-height empty row (spacers and gaps).
class GapRow final : public QWidget {
public:
    explicit GapRow(int height) : m_height(height) {}
    // An unchanged height returns early, which avoids a needless layout pass. Otherwise
    // updateGeometry tells the surrounding layout that the size hint is stale.
    void setGap(int height) {
        if (height == m_height) return;
        m_height = height;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return m_height; }
    QSize sizeHint() const override { return {0, m_height}; }

private:
    int m_height;
};

// Any row as tall as its content at the width it is given.
int heightOf(QWidget* w, int width) {
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

QString liveReasoningText(const ChatWorkspaceInputs& in) { return in.reasoningText; }

}  // namespace

// The rows of the list, built from the workspace's entries.
class ChatWorkspace::Rows final : public ChatListRowSource {
public:
    // Holds only a plain pointer and reads the workspace's members at each call, so it must not be
    // used after the workspace is gone. The meaning of an entry's value depends on its kind: an
    // index into messages, runs, plans, images, live rows or reply artifacts, or a height in
    // pixels for a pipeline gap.
    explicit Rows(ChatWorkspace* w) : m_w(w) {}

    int rowCount() const override { return int(m_w->m_entries.entries.size()); }
    QString rowKey(int row) const override { return m_w->m_entries.entries[row].key; }

    QString rowText(int row) const override {
        const ChatListEntry& e = m_w->m_entries.entries[row];
        if (e.kind != ChatListEntryKind::message) return {};
        // QList::value yields a default message for an index out of range, so the text is then
        // empty.
        return m_w->m_inputs.messages.value(e.value).text;
    }

    double estimateHeight(int row, double width) const override {
        const ChatListEntry& e = m_w->m_entries.entries[row];
        switch (e.kind) {
            case ChatListEntryKind::pipelineGap: return e.value;
            case ChatListEntryKind::spacer: return 10;
            case ChatListEntryKind::message: {
                const ChatMessage& m = m_w->m_inputs.messages.at(e.value);
                // Takes about 15 pixels per character, 24 per line and 40 for padding. At width
                // 600 a line holds 40 characters, so 100 characters with two line breaks give
                // ceil(2.5) + 2 = 5 lines, or 160 pixels. The outer max keeps a width of zero from
                // dividing by zero.
                const double perLine = std::max(1.0, width / 15.0);
                const double lines = std::ceil(std::max<qsizetype>(1, m.text.size()) / perLine) + m.text.count('\n');
                // The cap keeps one huge message from dominating the estimated length of the list.
                return std::min(4000.0, lines * 24 + 40);
            }
            case ChatListEntryKind::pipeline: return 28;
            case ChatListEntryKind::imageResult: return 240;
            default: return 32;
        }
    }

    MessageCardInputs messageInputs(int index) const {
        const ChatWorkspaceInputs& in = m_w->m_inputs;
        MessageCardInputs out;
        out.message = in.messages.at(index);
        out.index = index;
        // Only the latest answer can be live, and only it receives reply artifacts and file
        // changes. Older cards get those fields at their defaults, so a card loses them once a
        // newer answer takes over.
        out.latest = m_w->m_entries.latestAnswer == index;
        out.live = out.latest && in.answerStreaming;
        out.timeline = m_w->m_entries.runOfMessage.value(index);
        if (out.latest) {
            out.replyArtifacts = m_w->m_replyArtifacts;
            out.fileChanges = in.fileChanges;
        }
        out.showDiagnostics = in.showDiagnostics;
        out.allowChangesCard = in.allowChangesCard;
        return out;
    }

    ExecutionBlockInputs blockInputs(const ChatListRunRow& run) const {
        ExecutionBlockInputs b;
        b.entries = run.entries;
        // A run counts as live only while the workspace also reports an active run, so a run row
        // still marked live stops revealing text as soon as the run ends.
        b.live = run.live && m_w->m_inputs.runActive;
        b.reveal = b.live;
        b.openers = m_w->m_callbacks.message.openers;
        return b;
    }

    RuntimeTracePanel::Inputs traceInputs() const {
        const ChatWorkspaceInputs& in = m_w->m_inputs;
        RuntimeTracePanel::Inputs t;
        t.trace = in.runtime.trace;
        t.entries = in.processEntries;
        t.thinkingActive = in.thinkingActive;
        // Left unset when the start time is unknown, instead of showing a start at the epoch.
        if (in.reasoningStartedAtMs) t.thinkingStartedAt = QDateTime::fromMSecsSinceEpoch(*in.reasoningStartedAtMs);
        return t;
    }

    QWidget* buildRow(int row) override {
        const ChatListEntry& e = m_w->m_entries.entries[row];
        QWidget* w = build(e);
        // Tags the widget with its entry key, whatever kind of row was built.
        w->setProperty("kelto-row-key", e.key);
        return w;
    }

    // Makes a new widget for an entry. Each kind that updateRow can refresh must produce here the
    // same widget class that updateRow casts to, otherwise the cast fails and the row cannot be
    // updated in place.
    QWidget* build(const ChatListEntry& e) {
        const ChatWorkspaceInputs& in = m_w->m_inputs;
        switch (e.kind) {
            case ChatListEntryKind::message: {
                UserBubble::Options options;
                const int index = e.value;
                // The card may outlive the moment of the click, so the callback holds a guarded
                // pointer and looks up onEditMessage again when it runs. Whether editing is
                // offered at all is decided here, when the card is built.
                QPointer<ChatWorkspace> w(m_w);
                if (m_w->m_callbacks.onEditMessage)
                    options.onEdit = [w, index] {
                        if (w && w->m_callbacks.onEditMessage) w->m_callbacks.onEditMessage(index);
                    };
                options.copy = m_w->m_callbacks.message.copy;
                // The card is handed the workspace's anchors, which measureCurrentTurn and
                // jumpStep query by message index. This is why the rows have to be destroyed
                // before the anchors.
                auto* card = new ChatMessageCard(messageInputs(index), m_w->m_callbacks.message, options, m_w->m_pieces,
                                                 &m_w->m_anchors);
                card->setObjectName(e.key);
                return card;
            }
            case ChatListEntryKind::pipeline: {
                const ChatListRunRow& run = m_w->m_entries.runs[e.value];
                if (run.form == ChatListRunRow::Form::completed) {
                    // A completed run must carry a timeline, since it is dereferenced here.
                    auto* view = new CompletedExecutionTimelineView(*run.timeline, true, false,
                                                                    m_w->m_callbacks.message.openers);
                    view->setObjectName(e.key);
                    return view;
                }
                // The state is kept by row key outside the widget, so a block view that is dropped
                // and built again picks up the same state object. The map entry is created on
                // first use.
                std::shared_ptr<ExecutionBlockState>& state = m_w->m_blockStates[e.key];
                if (!state) state = std::make_shared<ExecutionBlockState>();
                auto* view = new ExecutionBlockView(blockInputs(run), state);
                view->setObjectName(e.key);
                return view;
            }
            case ChatListEntryKind::pipelineThinking: {
                QWidget* row = conversationReasoningRow(!in.reasoningStreaming, m_w->m_entries.liveReferenceMs,
                                                        liveReasoningText(in), e.key);
                return row;
            }
            case ChatListEntryKind::taskPlan: {
                auto* card = new InlineTaskPlanCard(m_w->m_entries.plans[e.value].steps);
                card->setObjectName(e.key);
                return card;
            }
            case ChatListEntryKind::imageResult: {
                auto* images = new ChatImageResults(m_w->m_entries.images[e.value].entries, in.permission.has_value(),
                                                    m_w->m_pieces);
                images->setObjectName(e.key);
                return images;
            }
            case ChatListEntryKind::process: {
                switch (m_w->m_entries.live[e.value]) {
                    case ChatLiveRow::reasoning: {
                        // Falls back to the current time when no start was recorded, so the
                        // elapsed time begins near zero.
                        const qint64 started = in.reasoningStartedAtMs.value_or(m_w->m_clock.epochMillis());
                        auto* row = new ReasoningRow(in.reasoningText, started, in.reasoningStreaming);
                        row->setObjectName(e.key);
                        return row;
                    }
                    case ChatLiveRow::tracePanel: {
                        auto* panel = new RuntimeTracePanel(traceInputs());
                        panel->setObjectName(e.key);
                        return panel;
                    }
                    case ChatLiveRow::permission: {
                        QPointer<ChatWorkspace> w(m_w);
                        auto* card = new PermissionApprovalCard(in.permission.value_or(PermissionApprovalState{}),
                                                                [w](const QString& decision) {
                                                                    if (w && w->m_callbacks.onPermissionDecision)
                                                                        w->m_callbacks.onPermissionDecision(decision);
                                                                });
                        card->setObjectName(e.key);
                        return card;
                    }
                    case ChatLiveRow::gap: return new GapRow(10);
                }
                return new GapRow(0);
            }
            case ChatListEntryKind::jorvArtifact: {
                // Copied into the callback, so a click opens the artifact this card was built for
                // even if m_replyArtifacts has been replaced since.
                const RuntimeArtifactItem artifact = m_w->m_replyArtifacts.value(e.value);
                QPointer<ChatWorkspace> w(m_w);
                std::function<void()> open;
                if (m_w->m_callbacks.onOpenJorvArtifact)
                    open = [w, artifact] {
                        if (w && w->m_callbacks.onOpenJorvArtifact) w->m_callbacks.onOpenJorvArtifact(artifact);
                    };
                QWidget* card = m_w->m_pieces.jorvArtifactCard(artifact, open);
                card->setObjectName(e.key);
                return card;
            }
            case ChatListEntryKind::spacer: return new GapRow(10);
            case ChatListEntryKind::pipelineGap: return new GapRow(e.value);
        }
        return new GapRow(0);
    }

    // Refreshes an existing widget from the current entry. False means the widget does not fit the
    // entry and has to be built again, for instance when its class belongs to another kind or
    // form.
    bool updateRow(int row, QWidget* widget) override {
        const ChatListEntry& e = m_w->m_entries.entries[row];
        const ChatWorkspaceInputs& in = m_w->m_inputs;
        switch (e.kind) {
            case ChatListEntryKind::message:
                if (auto* card = qobject_cast<ChatMessageCard*>(widget)) {
                    card->setInputs(messageInputs(e.value));
                    return true;
                }
                return false;
            case ChatListEntryKind::pipeline: {
                const ChatListRunRow& run = m_w->m_entries.runs[e.value];
                // Widget class and run form must both match. When a live block completes, the
                // widget is still an ExecutionBlockView while the form is completed, so neither
                // test passes and the row is rebuilt as a timeline.
                if (auto* view = qobject_cast<ExecutionBlockView*>(widget);
                    view && run.form == ChatListRunRow::Form::block) {
                    view->setInputs(blockInputs(run));
                    return true;
                }
                if (auto* view = qobject_cast<CompletedExecutionTimelineView*>(widget);
                    view && run.form == ChatListRunRow::Form::completed) {
                    view->setTimeline(*run.timeline);
                    return true;
                }
                return false;
            }
            case ChatListEntryKind::process:
                switch (m_w->m_entries.live[e.value]) {
                    case ChatLiveRow::reasoning:
                        if (auto* r = qobject_cast<ReasoningRow*>(widget)) {
                            r->setReasoning(in.reasoningText,
                                            in.reasoningStartedAtMs.value_or(m_w->m_clock.epochMillis()),
                                            in.reasoningStreaming);
                            return true;
                        }
                        return false;
                    case ChatLiveRow::tracePanel:
                        if (auto* p = qobject_cast<RuntimeTracePanel*>(widget)) {
                            p->setInputs(traceInputs());
                            return true;
                        }
                        return false;
                    case ChatLiveRow::permission:
                        // Without a pending permission there is no state to show, so the card is
                        // not refreshed.
                        if (auto* c = qobject_cast<PermissionApprovalCard*>(widget); c && in.permission) {
                            c->setState(*in.permission);
                            return true;
                        }
                        return false;
                    case ChatLiveRow::gap: return true;
                }
                return false;
            case ChatListEntryKind::taskPlan:
                if (auto* c = qobject_cast<InlineTaskPlanCard*>(widget)) {
                    c->setSteps(m_w->m_entries.plans[e.value].steps);
                    return true;
                }
                return false;
            case ChatListEntryKind::imageResult:
                if (auto* c = qobject_cast<ChatImageResults*>(widget)) {
                    c->setEntries(m_w->m_entries.images[e.value].entries, in.permission.has_value());
                    return true;
                }
                return false;
            case ChatListEntryKind::pipelineThinking: return false;  // small: built again
            case ChatListEntryKind::pipelineGap:
                // GapRow has no Q_OBJECT macro, so qobject_cast cannot be used on it and
                // dynamic_cast does the check.
                if (auto* g = dynamic_cast<GapRow*>(widget)) {
                    g->setGap(e.value);
                    return true;
                }
                return false;
            case ChatListEntryKind::spacer:
            case ChatListEntryKind::jorvArtifact: return true;
        }
        return true;
    }

private:
    ChatWorkspace* m_w;
};

// The initializer of m_book reads m_inputs and m_callbacks, not the parameters, which have been
// moved from by then. Those members must therefore be declared before m_book in the class, because
// members are initialized in declaration order.
ChatWorkspace::ChatWorkspace(ComposerTextController* controller, ChatWorkspaceInputs inputs,
                             ChatWorkspaceCallbacks callbacks, const ChatListPieces& pieces,
                             ComposerPieces composerPieces, Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_callbacks(std::move(callbacks)),
      m_pieces(pieces.filled()),
      m_clock(clock),
      m_rows(std::make_unique<Rows>(this)),
      m_scroll(clock),
      m_book(m_inputs.conversationId, m_callbacks.onSnapshot, needsHistoryLoader(m_inputs.messages), clock) {
    setObjectName(QStringLiteral("chat-workspace"));
    m_showHistoryLoader = needsHistoryLoader(m_inputs.messages);
    m_initialScrollSnapshot = m_inputs.initialSnapshot;
    // A short history has nothing to wait for and starts as prepared and settled. A long one
    // starts with both flags false, and they turn true in prepareHistory and settleStep.
    m_historyPrepared = !m_showHistoryLoader;
    m_initialPositionSettled = !m_showHistoryLoader;
    // Has to come before the list is created, because the row source answers from m_entries.
    rebuildEntries();

    m_list = new ChatListView(m_rows.get(), m_clock);
    m_list->setController(&m_scroll);
    // Only a long history loads behind the surface; a short one shows at once.
    if (m_showHistoryLoader) {
        m_surface = new GlobalLoadingSurface(m_list, false, true, this);
        m_surface->setObjectName(QStringLiteral("history-loading-") + m_inputs.conversationId);
        m_surface->setRetryAction([this] { retryHistory(); });
    } else {
        m_list->setParent(this);
    }

    m_scrollbar = new StableChatScrollbar(m_list, m_clock, this);
    // Grabbing the scrollbar counts as a user scroll and stops auto-follow. The dragging flag
    // holds back the tail check in onScrolled until the handle is released, so passing the end in
    // mid-drag does not resume following.
    m_scrollbar->onDragStart = [this] {
        m_scrollbarDragging = true;
        pauseAutoFollowFromUserScroll();
    };
    m_scrollbar->onDragEnd = [this] {
        m_scrollbarDragging = false;
        resumeIfUserReachedTail();
    };
    m_ruler = new TurnRuler([this](int index) { jumpToTurn(index); }, this);
    m_returnButton = new ChatReturnToLatestButton(this);
    connect(m_returnButton, &QAbstractButton::clicked, this, [this] { scrollToBottom(true); });
    m_liveStatus = new ExecutionLiveStatus(
        {}, false, [this] { scrollToBottom(true); }, this);
    m_guide = new EmptyChatGuide(!m_inputs.roomy, this);

    ComposerCallbacks composerCallbacks = m_callbacks.composer;
    // Wraps the caller's handler: the workspace adjusts the list's reserve first, then passes the
    // lift on if a handler was given.
    auto raised = composerCallbacks.onRaised;
    composerCallbacks.onRaised = [this, raised](double lift) {
        onComposerRaised(lift);
        if (raised) raised(lift);
    };
    m_composer = new Composer(controller, m_inputs.composer, composerCallbacks, std::move(composerPieces), this);

    // Connected only after all the overlays exist, because these handlers reach updateOverlays and
    // place, which use the composer, ruler and buttons without a null check.
    connect(m_list, &ChatListView::scrolled, this, &ChatWorkspace::onScrolled);
    connect(m_list, &ChatListView::pointerScroll, this, [this] { pauseAutoFollowFromUserScroll(); });
    connect(m_list, &ChatListView::metricsChanged, this, &ChatWorkspace::onMetricsChanged);

    m_scroll.attach(m_list);
    // Without the loader the controller starts at the remembered offset.
    if (!m_showHistoryLoader && m_initialScrollSnapshot) m_list->setPixels(m_initialScrollSnapshot->pixels);
    m_book.attach(m_list);
    // The rows present at opening count as seen, so they do not raise the new-answer dot.
    m_seenTailCount = m_entries.entries.size();
    updateOverlays();
}

ChatWorkspace::~ChatWorkspace() {
    *m_alive = false;
    m_book.dispose();
    // Stops the delayed turn measurement, which reads the anchors and entries, before the rows are
    // torn down.
    m_measureTimer.cancel();
    m_scroll.detach();
    // The rows hold on to the anchors and the row source: they go first.
    if (m_surface)
        delete m_surface;
    else
        delete m_list;
    // Cleared so that place and updateOverlays, which test these pointers, see that the list is
    // gone if they are still reached during destruction.
    m_surface = nullptr;
    m_list = nullptr;
}

void ChatWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_started) {
        // A widget can be shown many times, but the opening sequence must run once, or hiding and
        // showing would move the list again.
        m_started = true;
        // After the first frame: prepare the history, or settle at once.
        std::weak_ptr<bool> alive = m_alive;
        m_settleTicks = m_clock.frameTicks(
            [this, alive](qint64) {
                if (alive.expired()) return;
                // Cancelled before start, because start may store a new tick in the same member
                // through settleInitialPosition.
                m_settleTicks.cancel();
                start();
            },
            this);
    }
}

void ChatWorkspace::start() {
    if (m_showHistoryLoader)
        detach(prepareHistory(), QStringLiteral("conversation history"));
    else
        settleInitialPosition(m_historyEpoch);
}

// Gives an empty list when there is no completed reply to take artifacts from.
QList<RuntimeArtifactItem> ChatWorkspace::replyArtifacts() const {
    const std::optional<QList<RuntimeArtifactItem>> items =
        chatArtifactsForCompletedReply(m_inputs.messages, m_inputs.runActive, m_inputs.runtime);
    return items.value_or(QList<RuntimeArtifactItem>{});
}

void ChatWorkspace::rebuildEntries() {
    ChatListInputs in;
    in.conversationId = m_inputs.conversationId;
    in.historyPrepared = m_historyPrepared;
    in.runActive = m_inputs.runActive;
    in.reasoningStreamed = !m_inputs.reasoningText.isEmpty();
    in.traceShown = !m_inputs.runtime.trace.isEmpty() || !m_inputs.processEntries.isEmpty();
    in.thinkingActive = m_inputs.thinkingActive;
    in.permissionPending = m_inputs.permission.has_value();
    in.replyArtifacts = 0;
    m_entries = buildChatListEntries(m_inputs.messages, in, m_timelines);
    // Pruned after the build, so that cached timelines do not pile up for messages that are no
    // longer in the conversation.
    m_timelines.prune(m_inputs.messages);
}

// Decodes the stored execution timelines in the background, then builds the rows and starts
// settling. The workspace can be destroyed or the load restarted while the coroutine is suspended,
// so everything after the wait goes through the guarded pointer and first compares the epoch.
QCoro::Task<void> ChatWorkspace::prepareHistory() {
    QPointer<ChatWorkspace> self(this);
    // Each attempt takes a new epoch. If a retry raises it from 1 to 2, the attempt still holding
    // 1 returns without touching the timelines or the error message.
    const int epoch = ++m_historyEpoch;
    const QStringList texts = pipelineTexts(m_inputs.messages);
    try {
        if (!texts.isEmpty()) {
            QCoro::Task<DecodedTimelines> decoding = decodeExecutionTimelinesInBackground(texts);
            const DecodedTimelines decoded = co_await decoding;
            if (!self || self->m_historyEpoch != epoch) co_return;
            self->m_timelines.merge(decoded);
        }
    } catch (const std::exception&) {
        if (!self || self->m_historyEpoch != epoch) co_return;
        // The prepared flag stays false here, so the loading surface remains with its message
        // until retryHistory starts another attempt.
        self->m_historyError = QString::fromUtf8("会话准备失败，可重试或切换其他会话。");
        if (self->m_surface) self->m_surface->setErrorMessage(self->m_historyError);
        co_return;
    }
    // Set before the rebuild, because rebuildEntries passes this flag on to the entry builder. The
    // list is then told about the new rows before the seen count and overlays are taken from them.
    self->m_historyPrepared = true;
    self->rebuildEntries();
    self->m_list->rowsChanged();
    self->m_seenTailCount = self->m_entries.entries.size();
    self->updateOverlays();
    self->settleInitialPosition(epoch);
}

void ChatWorkspace::retryHistory() {
    // Puts the opening state back to undecided and unsettled before loading again. prepareHistory
    // raises the epoch, so a settle loop left from the previous attempt stops itself at its next
    // frame.
    m_positionDecided = false;
    m_historyError.reset();
    m_initialPositionSettled = false;
    if (m_surface) {
        m_surface->setErrorMessage(std::nullopt);
        m_surface->setReady(false);
    }
    detach(prepareHistory(), QStringLiteral("conversation history"));
}

void ChatWorkspace::settleInitialPosition(int epoch) {
    // The counters must survive from frame to frame, so they are shared with the callback and do
    // not live on this stack frame.
    auto attempts = std::make_shared<int>(0);
    auto stable = std::make_shared<int>(0);
    m_settleTicks =
        m_clock.frameTicks([this, epoch, attempts, stable](qint64) { settleStep(epoch, *attempts, *stable); }, this);
}

// Runs once per frame until the list stays at its target. Moving can cause more rows to be built
// and change the extent, so the target is computed afresh each time.
void ChatWorkspace::settleStep(int epoch, int& attempts, int& stable) {
    if (epoch != m_historyEpoch) {
        m_settleTicks.cancel();
        return;
    }
    // Gives up after a fixed number of frames and offers a retry, so a layout that keeps changing
    // cannot hold the loading surface forever. Frames without content dimensions count as attempts
    // too.
    if (attempts >= kSettleAttempts) {
        m_settleTicks.cancel();
        m_historyError = QString::fromUtf8("会话布局尚未稳定，可重试或切换其他会话。");
        if (m_surface) m_surface->setErrorMessage(m_historyError);
        return;
    }
    ++attempts;
    if (!m_list->hasContentDimensions()) return;
    const auto settle = [this] {
        m_settleTicks.cancel();
        m_initialPositionSettled = true;
        m_book.markSettled();
        if (m_surface) m_surface->setReady(true);
    };
    // A user who has already scrolled wins: the view is declared settled where it is, with no jump
    // to the remembered offset.
    if (m_userScrollCount > 0) {
        settle();
        m_positionDecided = true;
        return;
    }
    const double max = m_list->maxScrollExtent();
    // Aims for the remembered offset, or the end when there is none. The clamp covers a list that
    // is now shorter: a stored 1500 with a maximum of 900 becomes 900.
    const double target =
        std::clamp(m_initialScrollSnapshot ? m_initialScrollSnapshot->pixels : max, m_list->minScrollExtent(), max);
    if (scrollOffsetNeedsUpdate(m_list->pixels(), target)) {
        m_list->setPixels(target);
        stable = 0;
        return;
    }
    // Requires two frames in a row that need no correction. Starting at 0 with a target of 1000,
    // the first frame moves, the second counts one, and the third counts two and settles.
    if (++stable < 2) return;
    settle();
    checkPosition();
    // A restored position more than one pixel above the end means the user was reading there, so
    // following starts paused. Otherwise new content would pull the view down.
    if (m_initialScrollSnapshot && m_list->extentAfter() > 1.0) {
        m_autoFollow = false;
        m_autoFollowPaused = true;
    } else if (!m_autoFollowPaused) {
        m_autoFollow = true;
    }
    m_positionDecided = true;
}

void ChatWorkspace::checkPosition() {
    if (m_book.checkScrollPosition()) updateOverlays();
    // Being near the end counts as having seen everything. The count and last key stored here are
    // what updateOverlays compares against to detect new rows.
    if (m_book.isNearEnd()) {
        m_seenTailCount = m_entries.entries.size();
        m_seenTailKey = m_entries.entries.isEmpty() ? QString() : m_entries.entries.last().key;
        updateOverlays();
    }
}

// Records that the user took over. Raising the scroll count voids an auto-scroll that is already
// scheduled, and raising the intent generation stops a running jump or glide. The awaiting flag
// makes the next scroll end check whether the user came back to the tail.
void ChatWorkspace::pauseAutoFollowFromUserScroll() {
    ++m_userScrollCount;
    ++m_scrollIntentGeneration;
    m_autoFollow = false;
    m_autoFollowPaused = true;
    m_scroll.stopFollowing();
    m_userDragAwaitingTailCheck = true;
}

void ChatWorkspace::resumeIfUserReachedTail() {
    m_userDragAwaitingTailCheck = false;
    // One pixel of tolerance absorbs fractional offsets: with a maximum of 1000, an offset of
    // 999.2 counts as the tail and 998 does not.
    if (std::max(0.0, m_list->maxScrollExtent() - m_list->pixels()) <= 1.0) {
        m_autoFollow = true;
        m_autoFollowPaused = false;
    }
}

void ChatWorkspace::scrollToBottom(bool resumeAutoFollow) {
    // With the flag set this is an explicit request, such as a button click, and ends the pause.
    // Without it the follow state is left alone and only the scroll happens.
    if (resumeAutoFollow) {
        m_autoFollow = true;
        m_autoFollowPaused = false;
        m_userDragAwaitingTailCheck = false;
    }
    m_scroll.followTail(desktopappearance::reduceMotion());
}

void ChatWorkspace::scheduleAutoScrollToBottom() {
    // Several requests before the next frame fold into one scroll, which runs after the pending
    // changes have had a chance to be laid out.
    if (m_autoScrollScheduled) return;
    m_autoScrollScheduled = true;
    const int count = m_userScrollCount;
    m_autoScrollTicks = m_clock.frameTicks(
        [this, count](qint64) {
            m_autoScrollTicks.cancel();
            m_autoScrollScheduled = false;
            // Checked again at run time, since the user may have scrolled between the request and
            // the frame. If the count went from 3 to 4, the scroll is dropped.
            if (m_autoFollow && count == m_userScrollCount) scrollToBottom();
        },
        this);
}

void ChatWorkspace::onScrolled(const ChatListScrollEvent& event) {
    m_scrollbar->noteScroll(event);
    checkPosition();
    if (event.kind != ChatListScrollEvent::Kind::end) return;
    // While the scrollbar is held, this check is left to onDragEnd.
    if (m_userDragAwaitingTailCheck && !m_scrollbarDragging) resumeIfUserReachedTail();
    // The current turn is measured a little after scrolling ends, not on every scroll step,
    // because it has to walk all the user turns.
    if (!m_entries.userTurns.isEmpty())
        m_measureTimer = m_clock.singleShot(
            ChatScrollBookkeeping::kSettleMs, [this] { measureCurrentTurn(); }, this);
}

void ChatWorkspace::onMetricsChanged() {
    m_scrollbar->noteMetrics();
    checkPosition();
    // Held back until the opening position is settled, because following the end would work
    // against a remembered offset that settleStep is trying to reach.
    if (m_initialPositionSettled && m_autoFollow) scheduleAutoScrollToBottom();
    m_scrollbar->update();
}

void ChatWorkspace::onComposerRaised(double lift) {
    if (!m_book.handleComposerRaised(lift)) return;
    m_composerLift = lift;
    updateComposerReserve();
}

void ChatWorkspace::updateComposerReserve() {
    const double width = chatlist::columnFor(this->width(), m_inputs.roomy).width;
    // The space kept free below the last row: composer box, its lift and a 12 pixel margin. A box
    // of 60 with no lift reserves 72, and the bottom padding becomes 88.
    const double reserve = m_composer->boxHeightFor(width) + m_composerLift + 12;
    const bool grew = reserve > m_composerReserve;
    m_composerReserve = reserve;
    m_list->setPadding(m_inputs.roomy ? 24 : 14, 16 + reserve);
    // A taller composer would cover the last rows, so a view near the end moves to the new maximum
    // on the next frame, once the larger padding has taken effect. A user scroll awaiting its tail
    // check is left undisturbed.
    if (grew && m_book.isNearEnd() && m_initialPositionSettled) {
        m_reserveTicks = m_clock.frameTicks(
            [this](qint64) {
                m_reserveTicks.cancel();
                if (!m_userDragAwaitingTailCheck) m_list->setPixels(m_list->maxScrollExtent());
            },
            this);
    }
}

// Picks the highest-numbered user turn whose top is at or above the reading line, a fixed fraction
// of the height. With tops at -300, 50 and 600 and the line at 200, the second is chosen. Turns
// with no visible anchor are skipped, and if none qualifies the previous choice stays.
void ChatWorkspace::measureCurrentTurn() {
    const double line = height() * kReadingLine;
    int current = m_currentTurn;
    bool any = false;
    for (int index : std::as_const(m_entries.userTurns)) {
        auto* anchor = qobject_cast<QWidget*>(m_anchors.anchorFor(index));
        if (!anchor || !anchor->isVisible()) continue;
        const double top = anchor->mapTo(this, QPoint(0, 0)).y();
        if (top <= line) {
            current = any ? std::max(current, index) : index;
            any = true;
        }
    }
    if (any && current != m_currentTurn) {
        m_currentTurn = current;
        updateOverlays();
    }
}

void ChatWorkspace::jumpToTurn(int messageIndex) {
    // Following has to stop first, or the next auto-scroll would pull the view back to the end.
    // The generation is then raised again so that this jump owns a value of its own.
    pauseAutoFollowFromUserScroll();
    const int generation = ++m_scrollIntentGeneration;
    m_currentTurn = messageIndex;
    updateOverlays();
    m_ensureTicks.cancel();
    auto attempt = std::make_shared<int>(0);
    m_jumpTicks = m_clock.frameTicks(
        [this, messageIndex, generation, attempt](qint64) { jumpStep(messageIndex, generation, *attempt); }, this);
}

// Only rows near the viewport need to have widgets, so a distant target is approached over several
// frames until it is built. A newer scroll intent, too many attempts or a list without dimensions
// ends the search.
void ChatWorkspace::jumpStep(int target, int generation, int& attempt) {
    if (generation != m_scrollIntentGeneration || attempt >= kJumpAttempts || !m_list->hasContentDimensions()) {
        m_jumpTicks.cancel();
        return;
    }
    // The text must match the key format used for message entries exactly, otherwise the row is
    // not found and the jump ends.
    const std::optional<int> row =
        m_entries.indexOf(QStringLiteral("chat-message-%1-%2").arg(m_inputs.conversationId).arg(target));
    if (!row) {
        m_jumpTicks.cancel();
        return;
    }
    // Once both the row widget and its anchor exist, the exact position is known and ensureVisible
    // makes the final move.
    if (m_list->rowWidget(*row) && m_anchors.anchorFor(target)) {
        m_jumpTicks.cancel();
        ensureVisible(*row);
        return;
    }
    const double max = m_list->maxScrollExtent();
    const std::vector<int> built = m_list->builtRows();
    double to;
    // The first try guesses from the message's place in the conversation. Later tries step 1.5
    // viewports towards the target, so a viewport of 600 moves by 900: backwards if the row lies
    // before the first built one, forwards otherwise.
    if (attempt == 0 || built.empty()) {
        to = chatlist::proportionalJumpTarget(target, int(m_inputs.messages.size()), max);
    } else {
        const double step = 1.5 * m_list->viewportHeight();
        to = m_list->pixels() + (*row < built.front() ? -step : step);
    }
    ++attempt;
    m_list->setPixels(std::clamp(to, 0.0, max));
}

void ChatWorkspace::ensureVisible(int row) {
    const std::optional<double> top = m_list->rowTop(row);
    if (!top) return;
    const double vh = m_list->viewportHeight();
    // Leaves 3 percent of the free space above the row. With a row top of 500, a viewport of 800
    // and a row height of 100, the target is 500 - 0.03 * 700 = 479.
    const double target = std::clamp(*top - 0.03 * (vh - m_list->rowHeight(row)), 0.0, m_list->maxScrollExtent());
    const double from = m_list->pixels();
    // Reduced motion goes straight to the target without a glide.
    if (desktopappearance::reduceMotion()) {
        m_list->setPixels(target);
        return;
    }
    const qint64 started = m_clock.monotonicMicros();
    const int generation = m_scrollIntentGeneration;
    m_ensureTicks = m_clock.frameTicks(
        [this, from, target, started, generation](qint64 now) {
            // A user scroll or another jump raises the generation, so this glide stops and does
            // not compete for the offset.
            if (generation != m_scrollIntentGeneration) {
                m_ensureTicks.cancel();
                return;
            }
            QEasingCurve curve(QEasingCurve::BezierSpline);
            // The curve rises quickly and flattens out, so the list slows down as it nears the
            // row.
            curve.addCubicBezierSegment(QPointF(0.165, 0.84), QPointF(0.44, 1.0), QPointF(1, 1));
            // Both clock values are in microseconds, hence the factor of 1000. The clamp makes the
            // last frame land exactly on the target even when it arrives late.
            const double t = std::clamp((now - started) / (kJumpMs * 1000.0), 0.0, 1.0);
            m_list->setPixels(from + (target - from) * curve.valueForProgress(t));
            if (t >= 1) m_ensureTicks.cancel();
        },
        this);
}

void ChatWorkspace::setCallbacks(ChatWorkspaceCallbacks callbacks) {
    m_callbacks = std::move(callbacks);
    // m_book received its report callback separately at construction, so it has to be handed the
    // new one here.
    m_book.setReport(m_inputs.conversationId, m_callbacks.onSnapshot);
}

// Swaps in the new inputs, compares them with the old ones to see what changed, and then refreshes
// rows, composer, follow state and overlays in that order.
void ChatWorkspace::setInputs(ChatWorkspaceInputs inputs) {
    const ChatWorkspaceInputs old = std::move(m_inputs);
    m_inputs = std::move(inputs);
    const QString oldSignature = chatlist::latestUserSignature(old.messages);
    const QString newSignature = chatlist::latestUserSignature(m_inputs.messages);
    const bool grew = m_inputs.messages.size() > old.messages.size();
    const bool revision = m_inputs.revision != old.revision;
    const bool runStarted = m_inputs.runActive && !old.runActive;
    const bool runEnded = !m_inputs.runActive && old.runActive;
    const bool streaming = m_inputs.runActive || m_inputs.answerStreaming || m_inputs.reasoningStreaming;
    const QString oldLast = old.messages.isEmpty() ? QString() : old.messages.last().text;
    const QString newLast = m_inputs.messages.isEmpty() ? QString() : m_inputs.messages.last().text;
    // While something streams, text can grow without any new message or revision. This catches
    // that case so the end is still followed.
    const bool payload = streaming && (grew || oldLast != newLast || old.reasoningText != m_inputs.reasoningText);

    const bool structure = m_inputs.messages.size() != old.messages.size() || m_inputs.runActive != old.runActive ||
                           revision || oldLast != newLast ||
                           old.permission.has_value() != m_inputs.permission.has_value() ||
                           old.reasoningText.isEmpty() != m_inputs.reasoningText.isEmpty() ||
                           old.runtime.trace.isEmpty() != m_inputs.runtime.trace.isEmpty() ||
                           old.processEntries.isEmpty() != m_inputs.processEntries.isEmpty() ||
                           old.thinkingActive != m_inputs.thinkingActive || old.messages != m_inputs.messages;
    // Refreshed only when the message count or run state changes, and before the rebuild, so that
    // the cards updated below read the current artifacts.
    if (m_inputs.messages.size() != old.messages.size() || runEnded || runStarted) m_replyArtifacts = replyArtifacts();
    if (structure) rebuildEntries();
    // Called even when the entries were not rebuilt, because row contents such as longer reasoning
    // text may have changed under the same keys.
    m_list->rowsChanged();
    m_composer->setInputs(m_inputs.composer);
    updateComposerReserve();

    // A new message from the user ends any pause, since the sender expects to see it. The next
    // branch, for a revision or a started run, respects the pause and leaves a reader where they
    // are.
    if (!newSignature.isEmpty() && newSignature != oldSignature) {
        m_autoFollowPaused = false;
        m_autoFollow = true;
        scheduleAutoScrollToBottom();
    } else if ((revision || runStarted) && !m_autoFollowPaused) {
        if (streaming || runEnded || grew) {
            m_autoFollow = true;
            scheduleAutoScrollToBottom();
        }
    }
    // May repeat a request made above. scheduleAutoScrollToBottom ignores the second one while the
    // first is pending.
    if (m_autoFollow && (runEnded || revision || grew || payload)) scheduleAutoScrollToBottom();
    updateOverlays();
}

void ChatWorkspace::updateOverlays() {
    // A list that cannot scroll counts as near the end, so neither the return button nor the live
    // status appears over it.
    const bool near = m_book.isNearEnd() || !m_list || m_list->maxScrollExtent() <= 0;
    // The live status stands in for the return button while the run's
    // latest shown entry is more than a plain status.
    QList<ExecutionEntry> liveEntries;
    if (m_entries.liveRun && m_inputs.runActive)
        liveEntries = QList<ExecutionEntry>(m_entries.liveRun->entries().begin(), m_entries.liveRun->entries().end());
    bool live = false;
    if (!liveEntries.isEmpty()) {
        const ExecutionEntry& last = liveEntries.last();
        live = last.kind != QLatin1String("status");
    }
    if (m_liveStatus) {
        m_liveStatus->setEntries(liveEntries);
        m_liveStatus->setShowing(live && !near);
    }
    if (m_returnButton) {
        m_returnButton->setShowing(!near && !live);
        // New rows are detected by a larger count, or by a different last key at no smaller count.
        // With 10 rows seen ending in one key, 10 rows ending in another also count, because the
        // last row was replaced. The key test is skipped until a tail has been recorded.
        const bool added =
            m_entries.entries.size() > m_seenTailCount ||
            (!m_entries.entries.isEmpty() && !m_seenTailKey.isEmpty() &&
             m_entries.entries.last().key != m_seenTailKey && m_entries.entries.size() >= m_seenTailCount);
        m_returnButton->setHasNewAnswer(!near && added);
    }
    if (m_guide) m_guide->setVisible(m_inputs.messages.isEmpty());
    if (m_ruler) {
        QList<TurnRuler::Turn> turns;
        for (int index : std::as_const(m_entries.userTurns)) turns.append({index, m_inputs.messages.at(index).text});
        const double column = chatlist::columnFor(width(), m_inputs.roomy).width;
        // A ruler is of use only with at least two turns to move between, and it is hidden when
        // the column is narrower than 44 pixels.
        const bool show = m_inputs.showTurnRuler && turns.size() >= 2 && column >= 44;
        m_ruler->setVisible(show);
        // A negative current turn means none has been measured yet, so the last turn is
        // highlighted.
        if (show) m_ruler->setTurns(turns, m_currentTurn < 0 ? turns.last().messageIndex : m_currentTurn);
    }
    // Comes last because place lays out the ruler and guide only if they are visible, which was
    // decided just above.
    place();
}

void ChatWorkspace::place() {
    // Reached with no list once the destructor has cleared the pointer.
    if (!m_list) return;
    const QRect area = rect();
    const chatlist::Column column = chatlist::columnFor(area.width(), m_inputs.roomy);
    if (m_surface)
        m_surface->setGeometry(area);
    else
        m_list->setGeometry(area);
    m_list->setColumn(column.sidePadding, column.width);
    m_scrollbar->setGeometry(area.width() - StableChatScrollbar::kHitWidth, 0, StableChatScrollbar::kHitWidth,
                             area.height());
    // The calls to raise set the stacking: each overlay raised later lies above the earlier ones,
    // so the composer covers the scrollbar and ruler, and the button and status lie above the
    // composer.
    m_scrollbar->raise();
    if (m_ruler->isVisible()) {
        m_ruler->adjustSize();
        m_ruler->move(area.width() - StableChatScrollbar::kHitWidth - m_ruler->width() - 6, 6);
        m_ruler->raise();
    }
    const int composerWidth = int(column.width);
    const int composerHeight = std::max(0, heightOf(m_composer, composerWidth));
    // Everything above the composer is measured from this line. In an area 700 high with a
    // composer of 80 it is 608, so the return button and live status end at 596, leaving a 12
    // pixel gap.
    const int composerTop = area.height() - composerHeight - 12;
    m_composer->setGeometry(int(column.sidePadding), composerTop, composerWidth, composerHeight);
    m_composer->raise();
    const QSize button = m_returnButton->sizeHint();
    // Shares its place with the live status. updateOverlays does not show both at once, since the
    // button needs live to be false and the status needs it to be true.
    m_returnButton->setGeometry((area.width() - button.width()) / 2, composerTop - 12 - button.height(), button.width(),
                                button.height());
    m_returnButton->raise();
    const QSize status = m_liveStatus->sizeHint();
    const int statusWidth = std::min(status.width(), ExecutionLiveStatus::kMaxWidth);
    m_liveStatus->setGeometry((area.width() - statusWidth) / 2, composerTop - 12 - status.height(), statusWidth,
                              status.height());
    m_liveStatus->raise();
    if (m_guide->isVisible()) {
        const int h = std::max(1, heightOf(m_guide, area.width()));
        // Centred in the space above the composer. If the guide is taller than that space, it
        // starts at the top edge instead of going negative.
        m_guide->setGeometry(0, std::max(0, (composerTop - h) / 2), area.width(), h);
        m_guide->raise();
    }
}

void ChatWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The column width decides how the composer's text wraps and so how tall its box is. The
    // reserve is therefore recomputed on resize before the overlays are placed.
    updateComposerReserve();
    place();
}

}  // namespace kelto
