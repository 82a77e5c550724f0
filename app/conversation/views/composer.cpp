/*
 * Lays out and drives the message composer by hand: from the top a notice column, an optional
 * workspace chip, an optional queue panel, and the rounded box with strips, text field and control
 * row. New inputs or callbacks go through rebuild(), which replaces parts whose data changed and
 * then refreshes controls, hint and geometry; typing takes the shorter way through
 * handleInputChanged(). The same height functions serve the size hints and relayout(), so both
 * must count the same parts. Notice and queue heights are also summed and told to the host through
 * onRaised.
 */
#include "app/conversation/views/composer.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/conversation/views/attachment_preview_strip.h"
#include "app/conversation/views/clarification_overlay.h"
#include "app/conversation/views/composer_control_row.h"
#include "app/conversation/views/composer_field.h"
#include "app/conversation/views/composer_height.h"
#include "app/conversation/views/composer_picker.h"
#include "app/conversation/views/composer_skill_strip.h"
#include "app/conversation/views/composer_workspace_chip.h"
#include "app/conversation/views/height_reporter.h"
#include "app/conversation/views/permission_overlay.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_drop_shadow.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/detach.h"

namespace kelto {

using colormath::withAlpha;

namespace {

constexpr int kSide = 18;
constexpr int kNoticeGap = 8;
constexpr int kChipGap = 8;
constexpr int kChipMaxWidth = 420;
constexpr int kSkillBand = 32;
constexpr int kAttachmentBand = 91;
constexpr int kTopPadding = 14;
constexpr int kAttachmentTop = 10;
constexpr int kFieldBottom = 6;
// The control row's padding; 9 more stay free below it.
constexpr int kRowPadLeft = 9, kRowPadTop = 2, kRowPadRight = 9;
constexpr double kRadius = 26;

bool darkPalette() { return colormath::isDark(KeltoColors::paper()); }

// A fixed gap in the notice column.
QWidget* gap(int height) {
    // Made without a parent; the column's layout adopts it when it is added.
    auto* spacer = new QWidget;
    spacer->setFixedHeight(height);
    return spacer;
}

// The notice column: its items stacked, shrink-wrapped to their heights.
class NoticeColumn : public QWidget {
public:
    NoticeColumn() {
        setObjectName(QStringLiteral("composer-notices"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The cast holds because the constructor installs a QVBoxLayout. Adding an item also makes it
    // a child of the column, which then owns it.
    void add(QWidget* item) { static_cast<QVBoxLayout*>(layout())->addWidget(item); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // An empty column has to measure 0, since relayout() hides the notices at that height.
        return layout()->count() == 0 ? 0 : layout()->totalHeightForWidth(width);
    }
    // The width of 0 keeps a long notice from asking for a wider composer.
    QSize sizeHint() const override { return {0, layout()->count() == 0 ? 0 : layout()->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
};

QString plainBusyText() { return QStringLiteral("正在准备图片，完成后即可发送…"); }

}  // namespace

// The rounded box: its fill and border follow the drag and focus state.
class Composer::Box : public QWidget {
public:
    explicit Box(Composer* owner) : QWidget(owner), m_owner(owner) { setObjectName(QStringLiteral("composer-shell")); }

    double borderWidth() const { return m_owner->isDragging() ? 1.5 : 1; }

    ShadowSpec shadow() const {
        if (m_owner->isDragging()) return {withAlpha(KeltoColors::sky(), 0.22), QPointF(0, 8), 22, kRadius};
        return {withAlpha(QColor(0, 0, 0), darkPalette() ? 0.34 : 0.05), QPointF(0, 6), 20, kRadius};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = darkPalette();
        QColor border;
        // Dragging wins over focus. The field is tested for null because the composer's
        // constructor creates the box before it.
        if (m_owner->isDragging())
            border = KeltoColors::skyDeep();
        else if (m_owner->field() && m_owner->field()->hasFocus())
            border = withAlpha(KeltoColors::ink(), dark ? 0.16 : 0.14);
        else
            border = withAlpha(KeltoColors::ink(), 0.08);
        const QColor fill = colormath::over(KeltoColors::ink(), dark ? 0.042 : 0.025, KeltoColors::paperSoft());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A stroke is centred on its path, so the path moves in by half the border and the radius
        // shrinks by as much. At 1.5 that is an inset of 0.75 and a radius of 25.25, which puts
        // the outer edge at 26.
        const double bw = borderWidth();
        KeltoBoxPainter::paint(
            p, {QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), kRadius - bw / 2, fill, border, bw});
    }

private:
    Composer* m_owner;
};

Composer::Composer(ComposerTextController* controller, ComposerInputs inputs, ComposerCallbacks callbacks,
                   ComposerPieces pieces, QWidget* parent)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_callbacks(std::move(callbacks)),
      m_pieces(ComposerPieces::withStandIns(std::move(pieces))) {
    setObjectName(QStringLiteral("composer"));
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_notices = new HeightReporter(
        new NoticeColumn, [this](double h) { updateOverlayRaisedHeight(h); }, this);
    m_box = new Box(this);
    m_stack = new QWidget(m_box);
    m_stack->setObjectName(QStringLiteral("composer-accessible-input"));
    m_field = new ComposerField(controller, m_stack);
    m_field->setKeyHandler([this](QKeyEvent* event) { return handleComposerKeyEvent(event); });
    m_field->setPasteHandler([this] { paste(); });
    m_field->installEventFilter(this);
    m_picker = new ComposerPicker(this);
    m_controls = new ComposerControlRow(m_inputs, m_callbacks, {}, m_box);
    // Has to follow the creation of field, picker and control row, because it ends in
    // handleInputChanged(), which uses all three. It runs in full even for a null controller, as
    // no connection exists yet.
    setController(controller);
    // Without previous inputs there is nothing to compare, so the strips are built from the
    // current inputs alone.
    rebuild(nullptr);
}

Composer::~Composer() {
    // The picker's menu and hint timer go before the rest of the composer.
    delete m_picker;
    m_picker = nullptr;
    // The anchor is a child of the composer's parent, so Qt would not delete it along with the
    // composer. The shadow goes first, while the box that its callback reads still exists.
    delete m_shadow;
    delete m_shadowAnchor;
    disconnect(m_controllerConnection);
    // The field is destroyed later, by the QWidget base. Its key handler and event filter call
    // into this object, so they are taken off while it is still whole.
    m_field->setKeyHandler(nullptr);
    m_field->removeEventFilter(this);
}

QWidget* Composer::box() const { return m_box; }

QWidget* Composer::queuePanel() const { return m_queue ? m_queue->child() : nullptr; }

QWidget* Composer::noticeColumn() const { return m_notices->child(); }

void Composer::setInputs(ComposerInputs inputs) {
    // The old inputs are kept for the length of the call, so that rebuild() can compare and leave
    // an unchanged strip or queue panel in place.
    const ComposerInputs previous = std::exchange(m_inputs, std::move(inputs));
    rebuild(&previous);
}

void Composer::setCallbacks(ComposerCallbacks callbacks) {
    m_callbacks = std::move(callbacks);
    m_noticeSignature.clear();  // the notices' buttons call the new call-backs
    // The current inputs serve as their own predecessor, so the strips stay; their relays look up
    // m_callbacks when they are called.
    rebuild(&m_inputs);
}

void Composer::setController(ComposerTextController* controller) {
    // The connection is part of the test so that the constructor's call goes through even when
    // both pointers are null.
    if (controller == m_controller && m_controllerConnection) return;
    disconnect(m_controllerConnection);
    m_controller = controller;
    m_field->setController(controller);
    if (controller)
        m_controllerConnection =
            connect(controller, &ComposerTextController::changed, this, &Composer::handleInputChanged);
    handleInputChanged();
}

void Composer::handleInputChanged() {
    updateControls();
    updateField();
    updateGeometry();
    relayout();
    m_picker->syncSlashPicker();
}

// --- derived values ---

bool Composer::hasDraft() const {
    // Spaces alone are no draft, while an attachment without text is one.
    return (m_controller && !m_controller->text().trimmed().isEmpty()) || !m_inputs.attachments.isEmpty();
}

// With a queue, a draft displaces the stop button; without one, the button stays for the whole run
// whatever is typed.
bool Composer::showsStopButton() const { return m_inputs.busy && (!m_inputs.queueControls || !hasDraft()); }

bool Composer::showsRunningDraftActions() const {
    // Can be false together with showsStopButton(): while busy with a queue, a draft and a pending
    // clarification, neither holds.
    return m_inputs.busy && m_inputs.queueControls && hasDraft() && !m_inputs.clarificationPending;
}

QString Composer::hint() const {
    const std::optional<QString> officeHint = m_inputs.officeView ? m_inputs.officeView->hint : std::nullopt;
    return composerrules::hint(bool(m_inputs.officeView), officeHint, m_inputs.busy, bool(m_inputs.queueControls),
                               m_inputs.enterInterrupts);
}

double Composer::boxHeightFor(double width) const {
    const std::optional<QString> officeHint = m_inputs.officeView ? m_inputs.officeView->hint : std::nullopt;
    // The key has to hold each varying value that goes into the measurement below; one left out
    // would let an outdated height be returned. The hint measured is that of measuringHint(), not
    // the one hint() puts in the field.
    HeightKey key{m_controller ? m_controller->text() : QString(),
                  composerrules::measuringHint(bool(m_inputs.officeView), officeHint, m_inputs.busy,
                                               bool(m_inputs.queueControls), m_inputs.enterInterrupts),
                  width,
                  showsRunningDraftActions() ? kReservedBesideRunningPair : kReservedBesideSend,
                  !m_inputs.attachments.isEmpty(),
                  !m_inputs.selectedSkills.isEmpty()};
    // Layout asks several times per change; the draft is measured once.
    if (m_heightKey && *m_heightKey == key) return m_height;
    // One result is kept, so a question for another width, such as the 200 in minimumSizeHint(),
    // replaces it.
    m_height = composerHeightForText(key.text, key.attachments, key.skills, key.hint, 1.0, width, key.reserved);
    m_heightKey = std::move(key);
    return m_height;
}

// --- keys and paste ---

bool Composer::handleComposerKeyEvent(QKeyEvent* event) {
    // Repeats are passed on before anything else, so a key held down neither submits again nor
    // answers a prompt.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    // The order decides who gets a key: the picker can claim Return before it would submit, and
    // the permission letters are looked at before the Return test turns other keys away.
    if (m_picker->handlePickerKey(event)) return true;
    if (handlePermissionKey(event)) return true;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    composerrules::KeyState state;
    state.busy = m_inputs.busy;
    state.hasQueue = bool(m_inputs.queueControls);
    state.clarificationPending = m_inputs.clarificationPending;
    state.enterInterrupts = m_inputs.enterInterrupts;
    // Return may belong to an input method that is still composing. The field and the controller
    // are both asked, and either one is enough.
    state.composing = m_field->isComposing() || (m_controller && m_controller->value().isComposing());
    state.preparingImages = m_inputs.preparingImages;
    state.officeLocked = m_inputs.officeView && m_inputs.officeView->locked;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    // On macOS, Qt reports Command as ControlModifier and Control as MetaModifier, so both keys
    // count there.
    const bool modifier = mods & (Qt::ControlModifier | Qt::MetaModifier);
    switch (composerrules::enterOutcome(state, shift, modifier)) {
        case composerrules::KeyOutcome::passOn: return false;
        case composerrules::KeyOutcome::swallow: return true;
        case composerrules::KeyOutcome::submit:
            // A copy, so the function stays alive if the host replaces the callbacks during the
            // call.
            if (const auto submit = m_callbacks.onSubmit) submit();
            return true;
        case composerrules::KeyOutcome::interrupt:
            // Return is consumed here even when there is no interrupt function to call.
            if (m_inputs.queueControls && m_inputs.queueControls->interrupt) {
                const auto interrupt = m_inputs.queueControls->interrupt;
                interrupt();
            }
            return true;
    }
    return true;
}

bool Composer::handlePermissionKey(QKeyEvent* event) {
    QString letter;
    switch (event->key()) {
        case Qt::Key_Y: letter = QStringLiteral("y"); break;
        case Qt::Key_N: letter = QStringLiteral("n"); break;
        case Qt::Key_C: letter = QStringLiteral("c"); break;
        default: return false;
    }
    composerrules::PermissionKeyState state;
    state.promptShown = m_inputs.permissionVisible && m_inputs.permissionPending;
    // The handoff prompt is recognised by its title alone, so the host has to pass exactly the
    // string of browserHandoffTitle().
    state.handoff = m_inputs.permissionTitle == PermissionOverlay::browserHandoffTitle();
    state.composing = m_field->isComposing() || (m_controller && m_controller->value().isComposing());
    // Differs from hasDraft(): a single space already counts as a draft here, and attachments do
    // not count.
    state.draftEmpty = !m_controller || m_controller->text().isEmpty();
    const bool modifier =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const std::optional<composerrules::PermissionKey> key = composerrules::permissionKey(state, letter, modifier);
    if (!key) return false;
    std::function<void()> answer;
    switch (*key) {
        case composerrules::PermissionKey::allow: answer = m_callbacks.onApprove; break;
        case composerrules::PermissionKey::deny: answer = m_callbacks.onDeny; break;
        case composerrules::PermissionKey::details: answer = m_callbacks.onProvideContext; break;
    }
    // The key is consumed even when the host has set no callback for this answer.
    if (answer) answer();
    return true;
}

void Composer::paste() {
    // A paste that arrives while one waits for the host is dropped.
    if (m_pasteBusy) return;
    // Without a host function there is nothing to wait for, so the text is pasted at once.
    if (!m_callbacks.onPasteAttachments) {
        m_field->pasteText();
        return;
    }
    detach(runPaste(), QStringLiteral("paste"));
}

QCoro::Task<void> Composer::runPaste() {
    m_pasteBusy = true;
    QPointer<Composer> self(this);
    // A copy in the coroutine's frame, so that setCallbacks() during the wait does not destroy the
    // function being run.
    const auto onPaste = m_callbacks.onPasteAttachments;
    std::optional<bool> attached;
    std::exception_ptr failure;
    try {
        attached = co_await onPaste();
    } catch (...) {
        // Held back until the busy flag is cleared; if it left from here, one failed paste would
        // block the later ones.
        failure = std::current_exception();
    }
    // The composer may have been destroyed during the wait, so members are reached through self
    // from here on. A failure is dropped in that case.
    if (!self) co_return;
    self->m_pasteBusy = false;
    if (failure) std::rethrow_exception(failure);
    // A result of false falls back to pasting text. A failure has been rethrown above and pastes
    // nothing.
    if (attached != true) self->m_field->pasteText();
}

// --- building ---

void Composer::rebuild(const ComposerInputs* previous) {
    rebuildNotices();
    rebuildUpper(previous);
    rebuildStrips(previous);
    updateControls();
    updateField();
    // Without an office view the field stays editable during a run, so a draft can be written
    // while busy.
    m_field->setReadOnly(m_inputs.officeView && (m_inputs.busy || m_inputs.officeView->locked));
    updateGeometry();
    // Runs after the parts are replaced, since it reads their heights and gives the new ones their
    // geometry.
    relayout();
    m_picker->refresh();
}

QString Composer::noticeSignature() const {
    const ComposerInputs& in = m_inputs;
    QStringList parts;
    // Visible and pending go in as one flag, because the overlay needs both. A change in one that
    // leaves the overlay hidden does not cause a rebuild by itself.
    parts << QString::number(in.preparingImages) << QString::number(bool(in.serviceNotice))
          << QString::number(in.clarificationPending) << in.clarificationTitle << in.clarificationBody
          << QString::number(in.permissionVisible && in.permissionPending) << in.permissionTitle << in.permissionBody;
    if (in.serviceNotice) parts << in.serviceNotice->toString() << QString::number(in.serviceNotice->userType());
    // The separator keeps neighbouring texts apart: title "ab" with body "c" would otherwise equal
    // title "a" with body "bc".
    return parts.join(QChar(0x1F));
}

void Composer::rebuildNotices() {
    const QString signature = noticeSignature();
    // A notice the host gives anew as an opaque value is made again.
    const bool opaqueNotice = m_inputs.serviceNotice && m_inputs.serviceNotice->toString().isEmpty();
    if (signature == m_noticeSignature && !opaqueNotice) return;
    m_noticeSignature = signature;
    auto* column = new NoticeColumn;
    if (m_inputs.preparingImages) {
        auto* text = new KeltoTextBlock(plainBusyText(), {12, 400, 1.4}, [] { return KeltoColors::inkMuted(); });
        text->setObjectName(QStringLiteral("composer-preparing-images"));
        column->add(text);
        column->add(gap(kNoticeGap));
    }
    if (m_inputs.serviceNotice) {
        QPointer<Composer> self(this);
        column->add(m_pieces.serviceNoticeBanner(*m_inputs.serviceNotice, [self] {
            if (self && self->m_callbacks.onDismissServiceNotice) self->m_callbacks.onDismissServiceNotice();
        }));
    }
    if (m_inputs.clarificationPending) {
        column->add(new ClarificationOverlay(m_inputs.clarificationTitle, m_inputs.clarificationBody));
        column->add(gap(kNoticeGap));
    }
    if (m_inputs.permissionVisible && m_inputs.permissionPending) {
        // The host's call-backs of the moment, read when a button is pressed.
        QPointer<Composer> self(this);
        auto relay = [self](std::function<void()> ComposerCallbacks::*which) {
            return [self, which] {
                if (!self) return;
                if (const auto fn = self->m_callbacks.*which) fn();
            };
        };
        column->add(new PermissionOverlay(m_inputs.permissionTitle, m_inputs.permissionBody,
                                          relay(&ComposerCallbacks::onApprove), relay(&ComposerCallbacks::onDeny),
                                          relay(&ComposerCallbacks::onProvideContext)));
        column->add(gap(kNoticeGap));
    }
    auto* reporter = new HeightReporter(
        column, [this](double h) { updateOverlayRaisedHeight(h); }, this);
    // The old column may contain the button whose click led here, so it is hidden now and deleted
    // from the event loop. Its height callback is removed too, or a late report could overwrite
    // the new column's height.
    m_notices->hide();
    m_notices->setOnHeight(nullptr);
    m_notices->deleteLater();
    m_notices = reporter;
    // Qt leaves a child hidden when it is created under a parent that is already visible, so it
    // has to be shown explicitly.
    reporter->show();
}

void Composer::rebuildUpper(const ComposerInputs* previous) {
    // The workspace chip above an empty conversation.
    if (m_inputs.emptyConversation) {
        QPointer<Composer> self(this);
        auto choose = [self] {
            if (self && self->m_callbacks.onChooseWorkspace) self->m_callbacks.onChooseWorkspace();
        };
        if (!m_workspaceChip) {
            m_workspaceChip = new ComposerWorkspaceChip(m_inputs.workspaceRoot, choose, this);
            m_workspaceChip->show();
        } else {
            m_workspaceChip->update(m_inputs.workspaceRoot, choose);
        }
    } else if (m_workspaceChip) {
        m_workspaceChip->hide();
        m_workspaceChip->deleteLater();
        m_workspaceChip = nullptr;
    }

    // The queue panel while the queue holds inputs.
    const bool hasQueue = m_inputs.queueControls && m_inputs.queueControls->itemCount > 0;
    if (!hasQueue) {
        if (m_queue) {
            m_queue->setOnHeight(nullptr);
            m_queue->hide();
            m_queue->deleteLater();
            m_queue = nullptr;
        }
        if (m_queueRaised != 0) {
            m_queueRaised = 0;
            // The workspace hears the smaller total after the frame, so the
            // list gives the queue's room back.
            reportRaisedLater();
        }
        return;
    }
    // The items have to be valid as well as equal. Two invalid QVariants compare equal, which
    // would hide a change that keeps the count, such as one queued input replaced by another.
    const bool same = m_queue && previous && previous->queueControls &&
                      previous->queueControls->itemCount == m_inputs.queueControls->itemCount &&
                      previous->busy == m_inputs.busy && previous->queueControls->items.isValid() &&
                      previous->queueControls->items == m_inputs.queueControls->items;
    if (same) return;
    auto* reporter = new HeightReporter(
        m_pieces.queuePanel(*m_inputs.queueControls, m_inputs.busy), [this](double h) { updateQueueRaisedHeight(h); },
        this);
    if (m_queue) {
        m_queue->setOnHeight(nullptr);
        m_queue->hide();
        m_queue->deleteLater();
    }
    m_queue = reporter;
    reporter->show();
}

void Composer::rebuildStrips(const ComposerInputs* previous) {
    const ComposerInputs& in = m_inputs;
    // The last test catches a strip out of step with its data: with no strip and one skill,
    // !m_skillStrip is true and isEmpty() is false, so a strip is built.
    if (!previous || previous->selectedSkills != in.selectedSkills || !m_skillStrip != in.selectedSkills.isEmpty()) {
        if (m_skillStrip) {
            m_skillStrip->hide();
            // The strip's own callback can bring the host to set new inputs, so the strip may
            // still be on the call stack; deletion waits for the event loop.
            m_skillStrip->deleteLater();
            m_skillStrip = nullptr;
        }
        if (!in.selectedSkills.isEmpty()) {
            QPointer<Composer> self(this);
            m_skillStrip = new ComposerSkillStrip(
                in.selectedSkills,
                [self](const QList<ComposerSkill>& skills) {
                    if (self && self->m_callbacks.onSelectedSkillsChanged)
                        self->m_callbacks.onSelectedSkillsChanged(skills);
                },
                m_stack);
            m_skillStrip->show();
        }
    }
    if (!previous || previous->attachments != in.attachments || !m_attachmentStrip != in.attachments.isEmpty()) {
        if (m_attachmentStrip) {
            m_attachmentStrip->hide();
            m_attachmentStrip->deleteLater();
            m_attachmentStrip = nullptr;
        }
        if (!in.attachments.isEmpty()) {
            QPointer<Composer> self(this);
            m_attachmentStrip = new AttachmentPreviewStrip(
                in.attachments,
                [self](const AttachmentItem& item) {
                    if (self && self->m_callbacks.onRemoveAttachment) self->m_callbacks.onRemoveAttachment(item);
                },
                false, m_pieces.attachmentTile, m_stack);
            m_attachmentStrip->show();
        }
    }
}

void Composer::updateControls() {
    ComposerControlRow::State state;
    state.trailing = composerrules::trailingAction(m_inputs.busy, bool(m_inputs.queueControls), hasDraft(),
                                                   m_inputs.clarificationPending);
    state.sendHeld = m_inputs.preparingImages || (m_inputs.officeView && m_inputs.officeView->locked);
    state.isChat = isChat();
    // The destructor deletes the picker before the control row, which still holds this function,
    // hence the guarded pointer.
    QPointer<ComposerPicker> picker(m_picker);
    state.onAdd = [picker] {
        if (picker) picker->openAddPicker();
    };
    if (m_inputs.queueControls) state.onInterrupt = m_inputs.queueControls->interrupt;
    m_controls->update(m_inputs, m_callbacks, std::move(state));
}

void Composer::updateField() { m_field->setHint(hint()); }

// --- layout ---

double Composer::noticeHeightFor(double width) const { return std::max(0, m_notices->heightForWidth(int(width))); }

// Has to add up the same parts as relayout(). A difference would push the box past the composer's
// lower edge or leave a gap there.
double Composer::upperHeightFor(double width) const {
    double h = 0;
    if (m_workspaceChip) h += ComposerWorkspaceChip::kHeight + kChipGap;
    if (m_queue) h += m_queue->hasHeightForWidth() ? m_queue->heightForWidth(int(width)) : m_queue->sizeHint().height();
    return h;
}

int Composer::heightForWidth(int width) const {
    // The sum is rounded up as a whole: with no notices or upper parts, a box of 120.4 asks for
    // 121, while relayout() gives the box itself 120.
    return int(std::ceil(noticeHeightFor(width) + upperHeightFor(width) + boxHeightFor(width)));
}

QSize Composer::sizeHint() const {
    // The height depends on the width, so a composer narrower than 600 is measured at 600 and does
    // not hint the taller wrapping of its present width.
    const int w = std::max(width(), 600);
    return {w, heightForWidth(w)};
}

QSize Composer::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void Composer::resizeEvent(QResizeEvent*) { relayout(); }

// The shadow's anchor is a sibling and not a child, so Qt does not move, show or hide it with the
// composer; these handlers do.
void Composer::moveEvent(QMoveEvent*) { placeShadow(false); }

void Composer::showEvent(QShowEvent*) { placeShadow(true); }

void Composer::hideEvent(QHideEvent*) { placeShadow(false); }

void Composer::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) placeShadow(true);
    QWidget::changeEvent(event);
}

void Composer::placeShadow(bool restack) {
    QWidget* host = parentWidget();
    if (!host) return;
    // The shadow has to lie beneath the composer in the same parent, so a new parent needs a new
    // anchor. Without a parent the function has already returned, and the shadow waits for a later
    // placement.
    if (!m_shadowAnchor || m_shadowAnchor->parentWidget() != host) {
        restack = true;
        delete m_shadow;
        delete m_shadowAnchor;
        m_shadowAnchor = new QWidget(host);
        // The anchor covers the box's rectangle in the parent, so it must let mouse events
        // through.
        m_shadowAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_shadowAnchor->setAttribute(Qt::WA_NoSystemBackground);
        m_shadowAnchor->show();
        m_shadow = KeltoDropShadow::under(m_shadowAnchor, [box = m_box] { return box->shadow(); });
    }
    // The anchor's moves take the shadow along; restacking repaints, so
    // only a new anchor or a new showing does it.
    m_shadowAnchor->setGeometry(QRect(mapTo(host, m_box->pos()), m_box->size()));
    m_shadowAnchor->setVisible(isVisible());
    if (restack) {
        m_shadowAnchor->stackUnder(this);
        if (m_shadow) m_shadow->follow();
    }
}

void Composer::updateShadow() {
    m_box->update();
    if (m_shadow) {
        m_shadow->follow();
        m_shadow->update();
    }
}

void Composer::relayout() {
    const int w = width();
    int y = 0;
    const int noticeH = int(std::ceil(noticeHeightFor(w)));
    m_notices->setGeometry(0, y, w, noticeH);
    // Hidden at height 0, as with an empty column; the height also marks where drops begin.
    m_notices->setVisible(noticeH > 0);
    y += noticeH;
    if (m_workspaceChip) {
        // The smallest of three limits: a chip hinting 500 gets 420 in a composer 900 wide and 380
        // in one 380 wide.
        const int chipW = std::min({m_workspaceChip->sizeHint().width(), kChipMaxWidth, w});
        m_workspaceChip->setGeometry(0, y, chipW, ComposerWorkspaceChip::kHeight);
        y += ComposerWorkspaceChip::kHeight + kChipGap;
    }
    if (m_queue) {
        const int h = m_queue->hasHeightForWidth() ? m_queue->heightForWidth(w) : m_queue->sizeHint().height();
        m_queue->setGeometry(0, y, w, h);
        y += h;
    }
    const int boxH = int(std::round(boxHeightFor(w)));
    m_box->setGeometry(0, y, w, boxH);
    placeShadow(false);

    // Inside the box: the stack, then the control row.
    const double bw = m_box->borderWidth();
    const int inset = int(std::round(bw));
    // The thicker drag border does not move the control row vertically. For a box of 120 the stack
    // is 120 - 45 - 2 = 73 at inset 1; while dragging it is 120 - 45 - 3 = 72 at inset 2. The row
    // starts at 76 both times.
    const int stackH = std::max(44, int(std::round(boxH - 45 - 2 * bw)));
    m_stack->setGeometry(inset, inset, w - 2 * inset, stackH);
    const bool skills = !m_inputs.selectedSkills.isEmpty();
    const bool files = !m_inputs.attachments.isEmpty();
    // Gives the field's top. Skills alone make 32 + 14 = 46 with the skill strip at 14, files
    // alone make 91, and both make 32 + 91 = 123 with the skill strip at 91, below the
    // attachments.
    const int top = (skills ? kSkillBand : 0) + (files ? kAttachmentBand : kTopPadding);
    const int innerW = std::max(0, m_stack->width() - 2 * kSide);
    if (m_skillStrip) m_skillStrip->setGeometry(kSide, top - kSkillBand, innerW, ComposerSkillStrip::kHeight);
    if (m_attachmentStrip)
        m_attachmentStrip->setGeometry(kSide, kAttachmentTop, innerW, AttachmentPreviewStrip::kHeight);
    // Clamped at 0 because the stack's minimum of 44 is less than the bands above the field can
    // take.
    m_field->setGeometry(kSide, top, innerW, std::max(0, stackH - top - kFieldBottom));
    m_controls->setGeometry(inset + kRowPadLeft, inset + stackH + kRowPadTop,
                            w - 2 * inset - kRowPadLeft - kRowPadRight, ComposerControlRow::kHeight);
}

// --- raised heights ---

void Composer::updateOverlayRaisedHeight(double height) {
    // An unchanged height stops here; otherwise a host that lays out again on a report could set
    // off the same report once more.
    if (height == m_overlayRaised) return;
    m_overlayRaised = height;
    reportRaised();
}

void Composer::updateQueueRaisedHeight(double height) {
    if (height == m_queueRaised) return;
    m_queueRaised = height;
    reportRaised();
}

void Composer::reportRaised() {
    const double total = m_overlayRaised + m_queueRaised;
    // Recorded even when no callback is set, because reportRaisedLater() compares with it. Notices
    // of 48 and a queue of 120 make a total of 168.
    m_reportedRaised = total;
    if (m_callbacks.onRaised) m_callbacks.onRaised(total);
}

void Composer::reportRaisedLater() {
    // Several requests before the event loop runs end in one report. The sum is taken when the
    // timer fires, so it includes heights that changed in between.
    if (m_reportQueued) return;
    m_reportQueued = true;
    QPointer<Composer> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->m_reportQueued = false;
        // Told already when a notice's report came first.
        if (self->m_reportedRaised == self->m_overlayRaised + self->m_queueRaised) return;
        self->reportRaised();
    });
}

// --- focus and drops ---

bool Composer::eventFilter(QObject* watched, QEvent* event) {
    // The box's border depends on the field's focus, so both changes need a repaint. The event is
    // not consumed and still reaches the field.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) updateShadow();
    return QWidget::eventFilter(watched, event);
}

void Composer::setDragging(bool dragging) {
    if (m_dragging == dragging) return;
    m_dragging = dragging;
    // The border width changes between 1 and 1.5, which shifts the contents, so a repaint alone
    // would not do. The test above keeps the steady stream of drag moves from laying out again.
    relayout();
    updateShadow();
}

namespace {
// The local files among the dropped items, in the order given.
QStringList localPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
    }
    return paths;
}
}  // namespace

void Composer::dragEnterEvent(QDragEnterEvent* event) {
    // The notice column takes no drops: with notices 60 high, y = 59 is refused and y = 60
    // accepted. Without notices the height is 0 and this limit falls away.
    if (!event->mimeData() || !event->mimeData()->hasUrls() || event->position().y() < m_notices->height()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragging(true);
}

void Composer::dragMoveEvent(QDragMoveEvent* event) {
    const bool inside = event->position().y() >= m_notices->height();
    // Decided again at each move, so the highlight goes off while the pointer is over the notices
    // and returns below them.
    setDragging(inside);
    if (inside)
        event->acceptProposedAction();
    else
        event->ignore();
}

void Composer::dragLeaveEvent(QDragLeaveEvent*) { setDragging(false); }

void Composer::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here.
    setDragging(false);
    const QStringList paths = localPaths(event->mimeData());
    event->acceptProposedAction();
    // Web addresses and other items that are no local file attach nothing.
    if (paths.isEmpty() || !m_callbacks.onAddAttachmentPaths) return;
    // Copied before the call, since the host may replace the callbacks while it takes the paths.
    const auto add = m_callbacks.onAddAttachmentPaths;
    add(paths);
}

}  // namespace kelto
