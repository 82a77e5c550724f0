#pragma once

// The message box at the foot of a conversation: the text field with the
// chosen skills and the attachments above the text, the control row below
// it, and stacked over it the notices that ask the user for something. The
// host hands it every value (setInputs, again on every update) and every
// call-back; the composer owns no conversation data. It decides what a key
// does, which trailing action shows, the empty field's hint, how a paste or
// a drop becomes attachments, and how far the notices and the queue panel
// rise above the box (onRaised).

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "app/conversation/composer_inputs.h"
#include "app/conversation/composer_rules.h"
#include "app/conversation/views/composer_pieces.h"
#include "app/ui/composer_text_controller.h"

class QKeyEvent;

namespace kelto {

class AttachmentPreviewStrip;
class ComposerControlRow;
class ComposerField;
class ComposerPicker;
class ComposerSkillStrip;
class ComposerWorkspaceChip;
class HeightReporter;
class KeltoDropShadow;

class Composer : public QWidget {
    Q_OBJECT
public:
    // The workspace keeps this much room free for the trailing buttons when
    // it measures the box (beside the running pair, else beside send).
    static constexpr double kReservedBesideRunningPair = 152;
    static constexpr double kReservedBesideSend = 40;

    Composer(ComposerTextController* controller, ComposerInputs inputs, ComposerCallbacks callbacks,
             ComposerPieces pieces = ComposerPieces::plain(), QWidget* parent = nullptr);
    ~Composer() override;

    // The host's update: the composer follows every changed value.
    void setInputs(ComposerInputs inputs);
    void setCallbacks(ComposerCallbacks callbacks);
    // Another conversation's draft.
    void setController(ComposerTextController* controller);

    const ComposerInputs& inputs() const { return m_inputs; }
    const ComposerCallbacks& callbacks() const { return m_callbacks; }
    ComposerTextController* controller() const { return m_controller; }
    bool isChat() const { return !m_inputs.officeView; }

    ComposerField* field() const { return m_field; }
    // The box ("composer-shell"): the field, the strips and the control row.
    QWidget* box() const;
    ComposerPicker* picker() const { return m_picker; }
    ComposerControlRow* controlRow() const { return m_controls; }
    // Present while there is something to show, else null.
    ComposerSkillStrip* skillStrip() const { return m_skillStrip; }
    AttachmentPreviewStrip* attachmentStrip() const { return m_attachmentStrip; }
    ComposerWorkspaceChip* workspaceChip() const { return m_workspaceChip; }
    QWidget* queuePanel() const;
    // The notices above the box, in order.
    QWidget* noticeColumn() const;

    // A non-blank draft, or attachments.
    bool hasDraft() const;
    bool showsStopButton() const;
    bool showsRunningDraftActions() const;
    bool isDragging() const { return m_dragging; }
    bool isPasting() const { return m_pasteBusy; }
    double overlayRaised() const { return m_overlayRaised; }
    double queueRaised() const { return m_queueRaised; }
    // The box's height for the draft now at `width` (composerHeightForText).
    double boxHeightFor(double width) const;
    // The hint the empty field shows.
    QString hint() const;

    // The field's keys reach this first; true: handled, the field never
    // sees the key.
    bool handleComposerKeyEvent(QKeyEvent* event);
    // The field's paste intent (the shortcut and the context menu's "粘贴"):
    // the host attaches what the pasteboard holds, else the text is pasted.
    void paste();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Y, N and C while the permission prompt shows over an empty draft.
    bool handlePermissionKey(QKeyEvent* event);
    class Box;

    void handleInputChanged();
    void rebuild(const ComposerInputs* previous);
    void rebuildNotices();
    void rebuildStrips(const ComposerInputs* previous);
    void rebuildUpper(const ComposerInputs* previous);
    void updateControls();
    void updateField();
    void relayout();
    void placeShadow(bool restack);
    void updateShadow();
    void setDragging(bool dragging);
    void updateOverlayRaisedHeight(double height);
    void updateQueueRaisedHeight(double height);
    void reportRaised();
    void reportRaisedLater();
    QCoro::Task<void> runPaste();
    double upperHeightFor(double width) const;
    double noticeHeightFor(double width) const;
    QString noticeSignature() const;

    ComposerInputs m_inputs;
    ComposerCallbacks m_callbacks;
    ComposerPieces m_pieces;
    QPointer<ComposerTextController> m_controller;
    QMetaObject::Connection m_controllerConnection;

    HeightReporter* m_notices = nullptr;
    QString m_noticeSignature;
    ComposerWorkspaceChip* m_workspaceChip = nullptr;
    HeightReporter* m_queue = nullptr;
    Box* m_box = nullptr;
    // The box's shadow reaches past the composer's edges, where no child of
    // it may paint: it lies beneath the composer in the composer's parent,
    // under an empty stand-in that follows the box.
    QPointer<QWidget> m_shadowAnchor;
    QPointer<KeltoDropShadow> m_shadow;
    QWidget* m_stack = nullptr;
    ComposerSkillStrip* m_skillStrip = nullptr;
    AttachmentPreviewStrip* m_attachmentStrip = nullptr;
    ComposerField* m_field = nullptr;
    ComposerControlRow* m_controls = nullptr;
    ComposerPicker* m_picker = nullptr;

    bool m_dragging = false;
    bool m_pasteBusy = false;
    double m_overlayRaised = 0;
    double m_queueRaised = 0;
    std::optional<double> m_reportedRaised;
    struct HeightKey {
        QString text;
        QString hint;
        double width = 0;
        double reserved = 0;
        bool attachments = false;
        bool skills = false;
        friend bool operator==(const HeightKey&, const HeightKey&) = default;
    };
    mutable std::optional<HeightKey> m_heightKey;
    mutable double m_height = 0;
    bool m_reportQueued = false;
};

}  // namespace kelto
