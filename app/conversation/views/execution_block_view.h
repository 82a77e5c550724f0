#pragma once

// One display block of a run's timeline: a process group of tool actions and
// reasoning summaries under a one-line header, a thought row, a notice, a
// commentary paragraph or a request card. The view is updated in place as
// the run goes on: rows of entries that did not change are left alone, and
// only a new form builds the block again.
//
// The block's expanded flag and row limit live in an `ExecutionBlockState`
// the owner keeps per block (the message list keeps one per row key), so a
// block built again keeps them; a block that goes from running to settled
// folds.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/conversation/execution_block_model.h"
#include "app/conversation/views/request_card.h"
#include "app/runtime/execution_timeline.h"

class QVBoxLayout;

namespace kelto {

class AnswerReveal;
class ConversationOpeners;
class ExecutionEntryView;
class ExecutionProcessRow;
class KeltoElidedText;
class KeltoTextAction;
class MarkdownText;
class ProcessFold;
class ProcessRail;
class ProcessSizeAnimation;
class ProcessThoughtItem;

struct ExecutionBlockState {
    std::optional<bool> expanded;  // unset reads as folded
    int rowLimit = kExecutionRowLimitStep;
    std::optional<bool> wasRunning;  // at the last update
};

struct ExecutionBlockInputs {
    QList<ExecutionEntry> entries;
    RequestCallbacks request;
    QString requestHint;
    bool quietCommentary = false;
    bool reveal = false;
    bool live = false;
    bool stopping = false;
    QString liveReasoning;
    QSet<QString> bypassedIds;
    ConversationOpeners* openers = nullptr;
};

class ExecutionBlockView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNoteIndent = 21;
    static constexpr int kRevealWindowMs = 750;

    explicit ExecutionBlockView(ExecutionBlockInputs inputs, std::shared_ptr<ExecutionBlockState> state = nullptr,
                                QWidget* parent = nullptr);
    ~ExecutionBlockView() override;

    void setInputs(ExecutionBlockInputs inputs);
    const ExecutionBlockInputs& inputs() const { return m_inputs; }
    const ExecutionBlockModel& model() const { return m_model; }
    ExecutionBlockForm form() const { return m_model.form; }
    ExecutionBlockState& state() const { return *m_state; }
    bool isExpanded() const { return m_state->expanded.value_or(false); }

    // The parts of the current form; null where the form has none.
    ExecutionProcessRow* header() const { return m_header; }
    KeltoElidedText* progressNote() const { return m_note; }
    ProcessRail* rail() const { return m_rail; }
    ProcessSizeAnimation* bodyAnimation() const { return m_bodyAnimation; }
    ProcessFold* fold() const { return m_fold; }
    KeltoTextAction* showMore() const { return m_showMore; }
    ExecutionEntryView* line() const { return m_line; }
    RequestCard* card() const { return m_card; }
    MarkdownText* commentary() const;
    AnswerReveal* reveal() const { return m_reveal; }
    // The rows of a process group's body or of an action list, in order.
    QList<ExecutionEntryView*> entryViews() const;
    QList<ProcessThoughtItem*> thoughtItems() const;
    // How many times a form was built, and the view brought up to date
    // (tests, benchmarks).
    int builds() const { return m_builds; }
    int updates() const { return m_updates; }

private:
    void refresh();
    void build();
    void update(bool rebuilt);
    void updateGroup();
    void updateRows(QVBoxLayout* column);
    void updateThought();
    void updateNotice();
    void toggle();
    ExecutionBlockFlags flags() const;

    ExecutionBlockInputs m_inputs;
    std::shared_ptr<ExecutionBlockState> m_state;
    ExecutionBlockModel m_model;
    ExecutionBlockForm m_builtForm = ExecutionBlockForm::empty;
    int m_builds = 0;
    int m_updates = 0;

    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    ExecutionProcessRow* m_header = nullptr;
    KeltoElidedText* m_note = nullptr;
    QWidget* m_noteHolder = nullptr;
    ProcessSizeAnimation* m_bodyAnimation = nullptr;
    ProcessRail* m_rail = nullptr;
    QVBoxLayout* m_rows = nullptr;
    KeltoTextAction* m_showMore = nullptr;
    ProcessFold* m_fold = nullptr;
    ExecutionEntryView* m_line = nullptr;
    RequestCard* m_card = nullptr;
    AnswerReveal* m_reveal = nullptr;
    MarkdownText* m_quiet = nullptr;
    QString m_cardKey;
    QString m_foldText;
    struct RowKey {
        enum Kind : char { action, thought, live };
        QString id;
        Kind kind;
        bool operator==(const RowKey&) const = default;
        friend size_t qHash(const RowKey& key, size_t seed = 0) { return qHashMulti(seed, key.id, int(key.kind)); }
    };
    struct Row {
        QWidget* widget = nullptr;  // an ExecutionEntryView, or a ProcessThoughtItem for thoughts
        quint64 pass = 0;           // the last update that showed it
    };
    QList<QWidget*> m_rowOrder;  // the body's rows as laid out
    QHash<RowKey, Row> m_rowWidgets;
    quint64 m_rowPass = 0;
};

}  // namespace kelto
