/*
 * Builds an answer's widgets from one inputs struct and keeps them in step as new inputs arrive.
 * setInputs either hands the new text to the existing reveal or empties the column and builds the
 * answer, action row, meta line and tail again, in that order. Hovering and unfolding the details
 * drive one shared tween, whose value becomes the meta line's opacity. Copying runs as a detached
 * coroutine that changes the copy button's look once the copy is done and starts a timer to change
 * it back.
 */
#include "app/conversation/views/message_card.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/conversation/chat_image_results.h"
#include "app/conversation/conversation_openers.h"
#include "app/conversation/execution_run_texts.h"
#include "app/conversation/views/answer_reveal.h"
#include "app/conversation/views/assistant_action_button.h"
#include "app/conversation/views/chat_link_scope.h"
#include "app/conversation/views/execution_process_row.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/linear_tween.h"
#include "app/runtime/execution_timeline_reading.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/detach.h"
#include "engine/text.h"

namespace kelto {

namespace {

constexpr char32_t kCopyGlyph = 0xE09E;
constexpr char32_t kCheckGlyph = 0xE06C;
constexpr char32_t kRetryGlyph = 0xE145;
constexpr char32_t kFeedbackGlyph = 0xE117;     // message-square
constexpr char32_t kDiagnosticsGlyph = 0xE20C;  // bug
// With five artifacts the first three get a row and the other two are left out.
constexpr int kMaxReplyRows = 3;

// Has the same signature as the copy callback, so runCopy can use either. The text is taken by
// value because a coroutine's frame keeps its own copy of such a parameter.
QCoro::Task<void> copyToClipboard(QString text) {
    QGuiApplication::clipboard()->setText(text);
    co_return;
}

}  // namespace

MessageCard::MessageCard(MessageCardInputs inputs, MessageCardCallbacks callbacks, const ChatListPieces& pieces,
                         QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_pieces(pieces.filled()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Must exist before setInputs runs, since that ends in applyMetaLook, which reads the tween's
    // value. It starts at 0, so the meta line is hidden until the first hover.
    m_metaFade = std::make_unique<LinearTween>(
        0, kFadeMs, [this] { applyMetaLook(); }, this);
    setInputs(std::move(inputs));
}

// Defined here because the header only forward-declares LinearTween, and its unique_ptr needs the
// complete type to delete it.
MessageCard::~MessageCard() = default;

// Only composes the path: "/runs/7" gives "/runs/7/diagnostic_events.jsonl". Empty means no
// diagnostics button; whether the file exists is checked by setInputs.
QString MessageCard::diagnosticsFile() const {
    if (!m_inputs.showDiagnostics || !m_inputs.message.artifactDir) return {};
    const QString dir = *m_inputs.message.artifactDir;
    if (text::isBlank(dir)) return {};
    return dir + QStringLiteral("/diagnostic_events.jsonl");
}

void MessageCard::setInputs(MessageCardInputs inputs) {
    // Compared before m_inputs is overwritten below. While an answer streams, keeping the reveal
    // lets it carry on instead of being replaced by a new one at every update. m_reveal is null on
    // the first call and for a stop receipt, so both take the full rebuild. Timelines are compared
    // by pointer, so a new timeline object rebuilds the card even if its contents are equal.
    const bool textOnly =
        m_reveal && inputs.message.kind == m_inputs.message.kind &&
        isRunStopReceipt(inputs.message.text) == m_stopReceipt && inputs.timeline == m_inputs.timeline &&
        inputs.latest == m_inputs.latest && inputs.replyArtifacts == m_inputs.replyArtifacts &&
        inputs.fileChanges == m_inputs.fileChanges && inputs.showDiagnostics == m_inputs.showDiagnostics &&
        inputs.message.artifactDir == m_inputs.message.artifactDir;
    m_inputs = std::move(inputs);
    setAccessibleName(m_inputs.message.text);
    // Done ahead of the early return so the paths are refreshed on both routes.
    m_imagePaths = chatimages::generatedImagePaths(m_inputs.timeline.get());
    if (textOnly) {
        m_reveal->setLive(m_inputs.live);
        m_reveal->setText(m_inputs.message.text);
        return;
    }
    // The cast holds because the constructor installed a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // takeAt hands over the layout item but leaves its widget alive, so each is disposed of
    // separately. deleteLater lets a handler of one of these widgets, such as a retry click,
    // finish even if it caused this rebuild.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    m_reveal = nullptr;
    m_receipt = nullptr;
    m_stopReceipt = isRunStopReceipt(m_inputs.message.text);
    if (m_stopReceipt) {
        m_receipt =
            new KeltoTextBlock(m_inputs.message.text, KeltoTextStyle{13, 400, 1.5}, &KeltoColors::inkMuted, this);
        column->addWidget(m_receipt);
    } else {
        m_reveal = new AnswerReveal(m_inputs.message.text, m_inputs.live, this);
        column->addWidget(m_reveal);
    }

    // The actions.
    m_actionRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_actionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_actions.clear();
    m_copy = new AssistantActionButton(IconGlyph::lucide(kCopyGlyph), QString::fromUtf8("复制"), [this] { copy(); });
    m_actions << m_copy;
    const int index = m_inputs.index;
    m_actions << new AssistantActionButton(IconGlyph::lucide(kRetryGlyph), QString::fromUtf8("重新生成"),
                                           [this, index] {
                                               if (m_callbacks.retry) m_callbacks.retry(index);
                                           });
    m_actions << new AssistantActionButton(IconGlyph::lucide(kFeedbackGlyph), QString::fromUtf8("反馈"), [this, index] {
        if (m_callbacks.feedback) m_callbacks.feedback(index);
    });
    // Keys a screen reader's driver finds them by, in the row's order.
    const QLatin1String keys[] = {QLatin1String("answer-action-copy"), QLatin1String("answer-action-regenerate"),
                                  QLatin1String("answer-action-feedback")};
    for (qsizetype i = 0; i < m_actions.size() && i < qsizetype(std::size(keys)); ++i)
        m_actions[i]->setObjectName(keys[i]);
    for (auto* action : std::as_const(m_actions)) row->addWidget(action);
    // Kept out of m_actions, so actions() holds just copy, regenerate and feedback. The pointer is
    // cleared first because the previous button went with the old row.
    m_diagnostics = nullptr;
    const QString diagnostics = diagnosticsFile();
    if (!diagnostics.isEmpty() && QFileInfo(diagnostics).isFile()) {
        auto* button = new AssistantActionButton(IconGlyph::lucide(kDiagnosticsGlyph), QString::fromUtf8("运行诊断"),
                                                 [this, diagnostics] {
                                                     if (m_callbacks.openers) m_callbacks.openers->reveal(diagnostics);
                                                 });
        button->setObjectName(QStringLiteral("answer-action-diagnostics"));
        m_diagnostics = button;
        row->addWidget(button);
    }
    // Takes up the spare width, which keeps the buttons together at the start of the row.
    row->addStretch(1);
    column->addWidget(m_actionRow);

    // The run's meta line, shown while hovered or unfolded.
    m_meta = nullptr;
    // m_meta stays null without a timeline or when the meta string is empty; metaText and
    // applyMetaLook both allow for that.
    if (m_inputs.timeline) {
        const ExecutionTimeline& timeline = *m_inputs.timeline;
        const QString meta = executionRunMeta(timeline, !timelineEndedAbnormally(timeline));
        if (!meta.isEmpty()) {
            const QStringList details = executionRunDetailLines(timeline);
            if (!details.isEmpty()) {
                auto* metaRow = new ExecutionProcessRow(meta, this);
                metaRow->setExpanded(false);
                auto* detailText = new KeltoTextBlock(details.join(QLatin1Char('\n')), executionstyle::kMeta,
                                                      &KeltoColors::inkDim, this);
                detailText->hide();
                // The holder's layout makes the row and the detail text children of the same
                // holder, so the raw pointers captured here go away together with it.
                metaRow->setOnTap([this, metaRow, detailText] {
                    m_detailsExpanded = !m_detailsExpanded;
                    metaRow->setExpanded(m_detailsExpanded);
                    detailText->setVisible(m_detailsExpanded);
                    // Folding while the pointer is still over the card keeps the line shown;
                    // folding with the pointer elsewhere fades it out.
                    m_metaFade->animateTo(m_hovered || m_detailsExpanded ? 1 : 0);
                });
                auto* holder = new QWidget(this);
                auto* v = new QVBoxLayout(holder);
                v->setContentsMargins(0, 0, 0, 0);
                v->addWidget(metaRow);
                v->addWidget(detailText);
                m_meta = holder;
            } else {
                m_meta = new KeltoTextBlock(meta, executionstyle::kMeta, &KeltoColors::inkDim, this);
            }
            m_meta->setObjectName(QStringLiteral("run-meta"));
            column->addWidget(m_meta);
        }
    }
    rebuildTail();
    // The new meta widget has not been given the fade's value yet. Applying it here keeps a
    // rebuild from flashing the line at full opacity when the card isn't hovered.
    applyMetaLook();
}

// Appends to the end of the column, so it relies on setInputs having emptied and refilled the
// column first. m_changes is cleared before the early return, so changesCard() gives null for an
// answer that isn't the latest.
void MessageCard::rebuildTail() {
    m_changes = nullptr;
    if (!m_inputs.latest) return;
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (m_inputs.allowChangesCard && m_inputs.fileChanges.isValid()) {
        m_changes = m_pieces.changesCard(m_inputs.fileChanges);
        column->addWidget(m_changes);
    }
    if (m_inputs.replyArtifacts.isEmpty()) return;
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("chat-reply-artifacts"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(9, 8, 0, 0);
    v->setSpacing(4);
    v->addWidget(
        new KeltoTextBlock(QString::fromUtf8("查看成果"), KeltoTextStyle{12, 400, 1.35}, &KeltoColors::inkMuted));
    for (int i = 0; i < std::min<int>(kMaxReplyRows, int(m_inputs.replyArtifacts.size())); ++i) {
        const RuntimeArtifactItem& artifact = m_inputs.replyArtifacts[i];
        const QString link = QUrl::fromLocalFile(artifact.absolutePath).toString();
        // The row keeps this callback, so it holds a guarded pointer and does nothing once the
        // card is gone.
        QPointer<MessageCard> self(this);
        QWidget* rowWidget = m_pieces.artifactListRow(artifact, [self, link] {
            if (self) ChatLinkScope::open(self, link);
        });
        rowWidget->setObjectName(QStringLiteral("chat-artifact-") + artifact.absolutePath);
        rowWidget->setToolTip(artifact.absolutePath);
        v->addWidget(rowWidget);
    }
    column->addWidget(box);
}

// The meta widget has two shapes: a plain text block when there are no details, or a holder with a
// foldable row inside. In the second case the row's title is the meta text; the details are not
// included.
QString MessageCard::metaText() const {
    if (!m_meta) return {};
    if (auto* text = qobject_cast<KeltoTextBlock*>(m_meta)) return text->text();
    if (auto* row = m_meta->findChild<ExecutionProcessRow*>()) return row->title();
    return {};
}

double MessageCard::metaOpacity() const { return m_metaFade->value(); }

void MessageCard::applyMetaLook() {
    // Called on tween steps and after a full rebuild.
    if (m_meta) KeltoMotionEffect::on(m_meta)->setOpacity(m_metaFade->value());
}

void MessageCard::enterEvent(QEnterEvent* event) {
    // Remembered so that a tap on the meta row can tell whether folding should hide the line.
    m_hovered = true;
    m_metaFade->animateTo(1);
    QWidget::enterEvent(event);
}

void MessageCard::leaveEvent(QEvent* event) {
    m_hovered = false;
    m_metaFade->animateTo(m_detailsExpanded ? 1 : 0);
    QWidget::leaveEvent(event);
}

// Returns without waiting for the copy to finish.
void MessageCard::copy() { detach(runCopy(), QStringLiteral("answer copy")); }

QCoro::Task<void> MessageCard::runCopy() {
    // The card can be destroyed while the copy is awaited; this guard lives in the coroutine's
    // frame and tells afterwards. Members are reached through it from then on.
    QPointer<MessageCard> self(this);
    // Held in a local until the coroutine ends, because a callback that is itself a coroutine
    // lambda reads its captures from the stored callable.
    auto action = m_callbacks.copy ? m_callbacks.copy : std::function<QCoro::Task<void>(QString)>(&copyToClipboard);
    const QString text = m_inputs.message.text;
    QCoro::Task<void> copying = action(text);
    co_await copying;
    // The check mark appears only after the copy has completed; if the copy throws, the lines
    // below don't run and the button keeps its look.
    if (!self) co_return;
    self->m_copied = true;
    self->m_copy->setLook(IconGlyph::lucide(kCheckGlyph), QString::fromUtf8("已复制"));
    self->m_copiedTimer = Clock::current().singleShot(
        kCopiedMs,
        [card = self.data()] {
            card->m_copied = false;
            card->m_copy->setLook(IconGlyph::lucide(kCopyGlyph), QString::fromUtf8("复制"));
        },
        self.data());
}

}  // namespace kelto
