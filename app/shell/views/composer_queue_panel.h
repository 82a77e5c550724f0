#pragma once

// The inputs waiting for the active conversation, shown on the composer's
// top edge: a header with the count and how they will go out ("继续发送"
// when paused and free), then one 30 px row per input with its text, a
// send-now action and edit and remove buttons. Empty: hidden.

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

#include <QCoroTask>

#include "app/conversation/views/composer_pieces.h"
#include "app/shell/composer_queue_controls.h"

class QVBoxLayout;

namespace kelto {

class ComposerQueuePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr double kHeaderTextSize = 11.5;
    static constexpr double kMarkTextSize = 12;
    static constexpr double kLabelTextSize = 12.5;
    static constexpr double kIconSize = 13;

    explicit ComposerQueuePanel(ComposerQueueControls controls = {}, bool busy = false, QWidget* parent = nullptr);

    // Rebuilt from the queue as it is now.
    void setControls(ComposerQueueControls controls, bool busy);
    const ComposerQueueControls& controls() const { return m_controls; }
    bool isBusy() const { return m_busy; }

    QString headerText() const;
    // An input's row label: its text, or how many attachments it carries.
    static QString labelFor(const QueuedChatInput& input);
    // The surface with a trace of the accent, read from the active palette.
    static QColor backgroundColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    ComposerQueueControls m_controls;
    QList<QueuedChatInput> m_items;
    bool m_busy = false;
    QVBoxLayout* m_layout;
};

// `pieces` with the shell's queue panel in the composer's queue slot.
ComposerPieces withShellQueuePanel(ComposerPieces pieces);

// The edit dialog of a queued input on the overlay of `context`'s window:
// the text, or none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> editQueuedInputText(QWidget* context, QString text);

}  // namespace kelto
