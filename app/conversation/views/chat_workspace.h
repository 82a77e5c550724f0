/*
 * Declares the widget that joins a message list, its overlays and a composer, with the two structs
 * by which its owner drives it. ChatWorkspaceInputs comes in whole through setInputs and is kept
 * in m_inputs; ChatWorkspaceCallbacks carries events the other way and can be replaced separately.
 * Scroll state is spread over the scroll controller, the bookkeeping and the follow flags, while
 * entries, decoded timelines and turn anchors are held by value beside the list. Settling the
 * first position and jumping to a turn run in steps, with an epoch or a generation number passed
 * along.
 */
#pragma once

// The scrolling transcript of one conversation with its composer: the rows
// of ChatListView built from the messages and stored runs, following the
// newest content while a run streams and stopping the moment the user
// scrolls, the way back to the latest message, the ruler of the user's
// turns, and the stable scrollbar. A long history is prepared off the
// interface thread behind the loading surface, then the remembered position
// is restored before anything is reported.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/conversation/chat_list_entries.h"
#include "app/conversation/chat_scroll_bookkeeping.h"
#include "app/conversation/composer_inputs.h"
#include "app/conversation/decoded_timeline_cache.h"
#include "app/conversation/process_stream_entry.h"
#include "app/conversation/turn_anchor_registry.h"
#include "app/conversation/views/chat_list_pieces.h"
#include "app/conversation/views/composer_pieces.h"
#include "app/conversation/views/message_card.h"
#include "app/conversation/views/permission_approval_card.h"
#include "app/conversation/views/user_bubble.h"
#include "app/runtime/permission_approval_state.h"
#include "app/ui/chat_message.h"
#include "app/ui/chat_scroll_controller.h"
#include "app/ui/runtime_ui_state.h"
#include "engine/clock.h"

namespace kelto {

class ChatListView;
class ChatReturnToLatestButton;
class ComposerTextController;
class Composer;
class EmptyChatGuide;
class ExecutionLiveStatus;
class GlobalLoadingSurface;
class StableChatScrollbar;
class TurnRuler;
struct ChatListScrollEvent;
struct ExecutionBlockState;

// One update carries the whole state: setInputs takes the struct by value, so a field the caller
// leaves unset arrives with its default from here, such as no active run, revision 0 and the turn
// ruler shown.
struct ChatWorkspaceInputs {
    QString conversationId;
    QList<ChatMessage> messages;
    RuntimeUiState runtime;
    bool runActive = false;
    bool answerStreaming = false;
    bool reasoningStreaming = false;
    QString reasoningText;
    // An empty optional means that no time was given, which a plain qint64 could not tell from a
    // timestamp of 0 ms.
    std::optional<qint64> reasoningStartedAtMs;
    std::optional<qint64> reasoningUpdatedAtMs;
    // Raised by the shell whenever the streamed payload changes.
    int revision = 0;
    std::optional<PermissionApprovalState> permission;
    QList<ProcessStreamEntry> processEntries;
    bool thinkingActive = false;
    // The position remembered for this conversation (read once, at start).
    std::optional<ChatScrollSnapshot> initialSnapshot;
    bool roomy = false;
    bool showTurnRuler = true;
    bool showDiagnostics = false;
    bool allowChangesCard = true;
    // The latest run's file changes in the workbench's form.
    QVariant fileChanges;
    ComposerInputs composer;
};

struct ChatWorkspaceCallbacks {
    ChatScrollBookkeeping::SnapshotReport onSnapshot;
    PermissionApprovalCard::Decision onPermissionDecision;
    MessageCardCallbacks message;
    // May be left unset. Calling an empty std::function throws std::bad_function_call, so test it
    // before the call.
    std::function<void(int messageIndex)> onEditMessage;
    std::function<void(const RuntimeArtifactItem&)> onOpenJorvArtifact;
    ComposerCallbacks composer;
};

class ChatWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSettleAttempts = 180;
    static constexpr int kJumpAttempts = 24;
    static constexpr int kJumpMs = 240;
    static constexpr double kReadingLine = 0.4;

    // The pieces arrive by const reference but m_pieces is a value, so the default temporary may
    // end with the call. The clock is stored as a reference and has to outlive the workspace.
    ChatWorkspace(ComposerTextController* controller, ChatWorkspaceInputs inputs, ChatWorkspaceCallbacks callbacks,
                  const ChatListPieces& pieces = ChatListPieces::plain(),
                  ComposerPieces composerPieces = ComposerPieces::plain(), Clock& clock = Clock::current(),
                  QWidget* parent = nullptr);
    // Declared here and defined out of line because m_rows is a unique_ptr to Rows, which is
    // incomplete in this header; deleting it needs the full type.
    ~ChatWorkspace() override;

    void setInputs(ChatWorkspaceInputs inputs);
    void setCallbacks(ChatWorkspaceCallbacks callbacks);
    // Returns the member itself, not a copy. Copy it when old and new inputs must be compared
    // across a call to setInputs.
    const ChatWorkspaceInputs& inputs() const { return m_inputs; }

    // The ruler's tap and the return button's.
    void jumpToTurn(int messageIndex);
    void scrollToBottom(bool resumeAutoFollow = false);
    void retryHistory();

    ChatListView* list() const { return m_list; }
    Composer* composer() const { return m_composer; }
    GlobalLoadingSurface* loadingSurface() const { return m_surface; }
    StableChatScrollbar* scrollbar() const { return m_scrollbar; }
    TurnRuler* turnRuler() const { return m_ruler; }
    ChatReturnToLatestButton* returnButton() const { return m_returnButton; }
    ExecutionLiveStatus* liveStatus() const { return m_liveStatus; }
    EmptyChatGuide* emptyGuide() const { return m_guide; }
    ChatScrollController& scrollController() { return m_scroll; }
    const ChatListEntries& entries() const { return m_entries; }
    const DecodedTimelineCache& timelines() const { return m_timelines; }
    TurnAnchorRegistry& anchors() { return m_anchors; }

    bool isAutoFollowing() const { return m_autoFollow; }
    bool isAutoFollowPaused() const { return m_autoFollowPaused; }
    // Asked of the bookkeeping at the time of the call and independent of the follow flags: being
    // near the end does not imply isAutoFollowing().
    bool isNearBottom() const { return m_book.isNearEnd(); }
    bool isHistoryPrepared() const { return m_historyPrepared; }
    bool isInitialPositionSettled() const { return m_initialPositionSettled; }
    // The settle loop has run to its end (following decided).
    bool isPositionDecided() const { return m_positionDecided; }
    bool showsHistoryLoader() const { return m_showHistoryLoader; }
    std::optional<QString> historyError() const { return m_historyError; }
    int currentTurn() const { return m_currentTurn; }
    // Gives m_composerReserve alone; m_composerLift is a separate value and is not added here.
    double bottomReserve() const { return m_composerReserve; }
    // Either timer is enough, so this can stay true after m_jumpTicks has stopped, as long as
    // m_ensureTicks is still active.
    bool isJumping() const { return m_jumpTicks.isActive() || m_ensureTicks.isActive(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Nested and a friend, so the row code can reach the private state here while its definition
    // stays out of the header.
    class Rows;
    friend class Rows;

    void start();
    void rebuildEntries();
    void place();
    // A coroutine can resume after the inputs have changed, so a value read before a co_await must
    // not be taken as current after it.
    QCoro::Task<void> prepareHistory();
    void settleInitialPosition(int epoch);
    // Both counters are references and must live outside the call, so that one step can carry on
    // from the last; the epoch is a plain value.
    void settleStep(int epoch, int& attempts, int& stable);
    void checkPosition();
    void pauseAutoFollowFromUserScroll();
    void resumeIfUserReachedTail();
    void scheduleAutoScrollToBottom();
    void onScrolled(const ChatListScrollEvent& event);
    void onMetricsChanged();
    void onComposerRaised(double lift);
    void measureCurrentTurn();
    // The target and the generation travel by value, while the attempt count is a reference that
    // survives from one step to the next.
    void jumpStep(int target, int generation, int& attempt);
    void ensureVisible(int row);
    void updateOverlays();
    void updateComposerReserve();
    QList<RuntimeArtifactItem> replyArtifacts() const;

    ChatWorkspaceInputs m_inputs;
    ChatWorkspaceCallbacks m_callbacks;
    ChatListPieces m_pieces;
    Clock& m_clock;
    std::unique_ptr<Rows> m_rows;
    ChatListView* m_list = nullptr;
    GlobalLoadingSurface* m_surface = nullptr;
    StableChatScrollbar* m_scrollbar = nullptr;
    TurnRuler* m_ruler = nullptr;
    ChatReturnToLatestButton* m_returnButton = nullptr;
    ExecutionLiveStatus* m_liveStatus = nullptr;
    EmptyChatGuide* m_guide = nullptr;
    Composer* m_composer = nullptr;

    ChatScrollController m_scroll;
    ChatScrollBookkeeping m_book;
    DecodedTimelineCache m_timelines;
    ChatListEntries m_entries;
    QList<RuntimeArtifactItem> m_replyArtifacts;
    TurnAnchorRegistry m_anchors;
    // Shared ownership lets a view and this hash hold the same state object, so the state is not
    // tied to the lifetime of one view.
    QHash<QString, std::shared_ptr<ExecutionBlockState>> m_blockStates;

    bool m_autoFollow = false;
    bool m_autoFollowPaused = false;
    int m_userScrollCount = 0;
    int m_scrollIntentGeneration = 0;
    bool m_userDragAwaitingTailCheck = false;
    bool m_scrollbarDragging = false;
    bool m_autoScrollScheduled = false;
    // Starts at -1, which is no valid index, so a reader of currentTurn() has to test it before
    // indexing.
    int m_currentTurn = -1;
    Timer m_measureTimer;
    int m_historyEpoch = 0;
    // Prepared and settled start as true but m_positionDecided starts as false: a workspace that
    // has not started does not count as waiting for history, yet has not decided its position
    // either.
    bool m_historyPrepared = true;
    bool m_initialPositionSettled = true;
    std::optional<QString> m_historyError;
    bool m_showHistoryLoader = false;
    std::optional<ChatScrollSnapshot> m_initialScrollSnapshot;
    bool m_started = false;
    bool m_positionDecided = false;
    double m_composerReserve = 0;
    double m_composerLift = 0;
    QString m_seenTailKey;
    qsizetype m_seenTailCount = 0;
    Timer m_settleTicks;
    Timer m_autoScrollTicks;
    Timer m_jumpTicks;
    Timer m_ensureTicks;
    Timer m_reserveTicks;
    // Lives on the heap and can outlast the widget: a callback holding a copy of the pointer can
    // still read the flag after destruction, when touching a member would be invalid.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kelto
