/*
 * Shows the queued inputs as a header and rows, and runs the dialog that edits the text of one of
 * them. Data enters through setControls, which stores the controls, takes the items from them and
 * calls rebuild; that deletes the old widgets and makes new ones from the stored values. The row
 * buttons hold copies of the control functions and pass them the input's id, so the panel itself
 * does not change the queue. A changed queue shows up only after another setControls.
 * editQueuedInputText works apart from the panel: it takes a text and returns the edited one, and
 * storing it is up to the caller.
 */
#include "app/shell/views/composer_queue_panel.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/conversation/views/user_message_action_button.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/ui/views/paper_button.h"

namespace kelto {

namespace {

constexpr int kPadX = 10;
constexpr int kPadTop = 6;
constexpr int kPadBottom = 4;
// Also decides the dialog's width in editQueuedInputText: 460 + 40 = 500.
constexpr int kEditorWidth = 460;
constexpr int kEditorMinLines = 3;
constexpr int kEditorMaxLines = 8;

// The colour is set on the label's own palette when it is made, so a later change of the interface
// colours reaches the label only through the next rebuild().
QLabel* textLabel(const QString& text, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(KeltoFonts::text(size, 400));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The edit field: 460 wide, between three and eight lines high as the text grows.
class QueuedTextField : public QPlainTextEdit {
public:
    // The text is set before the layout signal is connected, so the closing fit() is what measures
    // the initial text. From then on the field refits whenever its document changes size.
    explicit QueuedTextField(const QString& text) {
        setObjectName(QStringLiteral("queue-edit-field"));
        setAccessibleName(QStringLiteral("编辑排队消息"));
        setPlaceholderText(QStringLiteral("补充要发送的内容"));
        setFont(KeltoFonts::text(13, 400));
        setPlainText(text);
        setFixedWidth(kEditorWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fit(); });
        fit();
    }

    // The dialog sizes its body by the hint: the field's own height, not a
    // scroll area's default.
    QSize sizeHint() const override { return QSize(kEditorWidth, m_height); }

protected:
    // The theme's padding and frame arrive with the style sheet.
    bool event(QEvent* e) override {
        // The base class goes first, so that fit() measures after the event has had its effect on
        // the field.
        const bool handled = QPlainTextEdit::event(e);
        if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange) fit();
        return handled;
    }

private:
    void fit() {
        // The plain layout measures its document in lines.
        const int lines = int(document()->documentLayout()->documentSize().height());
        // One line still gives a field of three, five lines give five, and twelve stop at eight,
        // with the rest reached by scrolling.
        const int shown = std::clamp(lines, kEditorMinLines, kEditorMaxLines);
        const QMargins margins = contentsMargins();
        // With a line spacing of 18, a document margin of 4, a frame of 1 and no contents margins,
        // three lines need 3 * 18 + 8 + 2 = 64 pixels.
        const int height = shown * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + margins.top() +
                           margins.bottom() + 2 * frameWidth();
        // Stored before updateGeometry(), because sizeHint() answers from this value when the
        // layout asks again.
        m_height = height;
        setFixedHeight(height);
        updateGeometry();
    }

    int m_height = 0;
};

}  // namespace

ComposerQueuePanel::ComposerQueuePanel(ComposerQueueControls controls, bool busy, QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("composer-queue-panel"));
    m_layout->setContentsMargins(kPadX, kPadTop, kPadX, kPadBottom);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The first build takes the same path as later updates; m_layout must already exist, as
    // rebuild() uses it at once.
    setControls(std::move(controls), busy);
}

void ComposerQueuePanel::setControls(ComposerQueueControls controls, bool busy) {
    m_controls = std::move(controls);
    // Read from the member, since the parameter has just been moved from.
    m_items = queuedInputsOf(m_controls);
    m_busy = busy;
    rebuild();
}

// The factory makes the panel without a parent, so whoever calls it has to place it in a widget
// tree or delete it.
ComposerPieces withShellQueuePanel(ComposerPieces pieces) {
    pieces.queuePanel = [](const ComposerQueueControls& controls, bool busy) -> QWidget* {
        return new ComposerQueuePanel(controls, busy);
    };
    return pieces;
}

QString ComposerQueuePanel::headerText() const {
    // Paused is tested first and wins over busy. With three inputs, not paused and busy, the
    // header reads "待发队列 3 · 完成后自动按序发送".
    const QString mode = m_controls.paused ? QStringLiteral("已暂停")
                         : m_busy          ? QStringLiteral("完成后自动按序发送")
                                           : QStringLiteral("按序发送");
    return QStringLiteral("待发队列 ") + QString::number(m_items.size()) + QStringLiteral(" · ") + mode;
}

QString ComposerQueuePanel::labelFor(const QueuedChatInput& input) {
    // Only a text of length zero falls through to the count: an input with no text and two
    // attachments is shown as "2 个附件". A text of blanks alone is shown as it is.
    if (!input.text.isEmpty()) return input.text;
    return QString::number(input.attachments.size()) + QStringLiteral(" 个附件");
}

QColor ComposerQueuePanel::backgroundColor() {
    const QColor surface = KeltoColors::paperSoft();
    // The accent is laid over the surface at 2.5% when the surface is dark (luminance under 0.5)
    // and at 3.2% when it is light.
    const double alpha = colormath::relativeLuminance(surface) < 0.5 ? 0.025 : 0.032;
    return colormath::over(KeltoColors::sky(), alpha, surface);
}

void ComposerQueuePanel::rebuild() {
    // Taking an item out of the layout leaves its widget alive as a child of the panel, so the
    // widget and the item are deleted separately. Otherwise old rows would stay visible under the
    // new ones.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        delete item;
    }
    // An empty queue ends here with the panel hidden and the layout empty, so the code below can
    // count on at least one item.
    setVisible(!m_items.isEmpty());
    if (m_items.isEmpty()) return;

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 2);
    headerRow->setSpacing(8);
    QLabel* title = textLabel(headerText(), kHeaderTextSize, KeltoColors::inkDim(), header);
    title->setObjectName(QStringLiteral("composer-queue-header"));
    headerRow->addWidget(title, 1);
    // While busy, a paused queue still says so in the header but offers no resume action.
    if (m_controls.paused && !m_busy) {
        auto* resume = new KeltoTextAction(QStringLiteral("继续发送"), m_controls.resume, false, false, header);
        resume->setObjectName(QStringLiteral("composer-resume-queue"));
        resume->setAccessibleName(QStringLiteral("继续发送"));
        headerRow->addWidget(resume);
    }
    m_layout->addWidget(header);

    for (const QueuedChatInput& input : m_items) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("queue-row-") + input.id);
        row->setFixedHeight(kRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(textLabel(QStringLiteral("↵"), kMarkTextSize, KeltoColors::inkFaint(), row));
        const QString text = labelFor(input);
        auto* label = new KeltoElidedText(
            text, KeltoFonts::text(kLabelTextSize, 400), 1.3, [] { return KeltoColors::inkMuted(); }, row);
        label->setObjectName(QStringLiteral("queue-label-") + input.id);
        // Ignoring the label's preferred width keeps a long text from widening the panel. The
        // label takes what the mark and the buttons leave, and the tooltip carries the whole text.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        KeltoTooltip::attach(label, text);
        line->addWidget(label, 1);

        // The button callbacks capture copies: `input` refers into m_items, and both that list and
        // m_controls are replaced by the next setControls().
        const QString id = input.id;
        const std::function<void(const QString&)> sendNow = m_controls.sendNow;
        const std::function<void(const QString&)> edit = m_controls.edit;
        const std::function<void(const QString&)> remove = m_controls.remove;
        // Only the wording depends on busy; both variants call the same sendNow with the id.
        const QString action = m_busy ? QStringLiteral("插话 ↑") : QStringLiteral("发送");
        auto* now = new KeltoTextAction(
            action,
            [sendNow, id] {
                // Calling an empty std::function throws, so a control that was not supplied makes
                // the button do nothing. The edit and remove buttons follow the same rule.
                if (sendNow) sendNow(id);
            },
            false, false, row);
        now->setObjectName(QStringLiteral("queue-now-") + id);
        now->setAccessibleName(action);
        line->addWidget(now);
        auto* editButton = new UserMessageActionButton(
            iconOf(KeltoGlyph::edit), QStringLiteral("编辑排队消息"),
            [edit, id] {
                if (edit) edit(id);
            },
            row);
        editButton->setObjectName(QStringLiteral("queue-edit-") + id);
        line->addWidget(editButton);
        auto* removeButton = new UserMessageActionButton(
            iconOf(KeltoGlyph::close), QStringLiteral("移除排队消息"),
            [remove, id] {
                if (remove) remove(id);
            },
            row);
        removeButton->setObjectName(QStringLiteral("queue-remove-") + id);
        line->addWidget(removeButton);
        m_layout->addWidget(row);
    }
    // The vertical policy is fixed, so the height follows the size hint, which changes with the
    // number of rows; the parent layout has to be told to ask again.
    updateGeometry();
}

void ComposerQueuePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    // A hairline on the top, left and right; the box sits on the composer's edge.
    const QColor line = KeltoColors::hairline();
    // The side lines start one pixel lower, so no corner pixel is painted twice; with a
    // translucent colour the overlap would show.
    painter.fillRect(QRect(0, 0, width(), 1), line);
    painter.fillRect(QRect(0, 1, 1, height() - 1), line);
    painter.fillRect(QRect(width() - 1, 1, 1, height() - 1), line);
}

// Cancel closes the dialog with false; save copies the text and closes it with true. A dialog that
// ends without a result counts as cancelled. A text emptied by the user and then saved comes back
// as an empty string, which is different from none.
QCoro::Task<std::optional<QString>> editQueuedInputText(QWidget* context, QString text) {
    auto* field = new QueuedTextField(text);
    auto* cancel = new PaperButton(QStringLiteral("取消"), nullptr);
    auto* save = new DarkButton(QStringLiteral("保存"), nullptr);
    cancel->setObjectName(QStringLiteral("queue-edit-cancel"));
    save->setObjectName(QStringLiteral("queue-edit-save"));
    // The body's 460 and the panel's 20 px padding on either side.
    auto* dialog = new KeltoDialog(QStringLiteral("编辑排队消息"), field, {cancel, save}, kEditorWidth + 40);
    // These become null when the dialog or the field is destroyed, so the callbacks and the code
    // around the wait can test them before use.
    QPointer<KeltoDialog> guard(dialog);
    QPointer<QueuedTextField> editing(field);
    // Read when saved: the field goes with its dialog.
    auto saved = std::make_shared<std::optional<QString>>();
    cancel->setOnPressed([guard] {
        if (guard) guard->done(false);
    });
    save->setOnPressed([guard, editing, saved] {
        // The copy must be taken before done(), which may take the field away.
        if (editing) *saved = editing->toPlainText();
        if (guard) guard->done(true);
    });
    // A QCoro task starts running when called, so the dialog is set up here, and the focus and
    // cursor can be placed before the wait begins.
    QCoro::Task<std::optional<bool>> shown = showKeltoDialog(context, dialog);
    if (editing) {
        editing->setFocus();
        editing->moveCursor(QTextCursor::End);
    }
    const std::optional<bool> result = co_await shown;
    std::optional<QString> edited;
    if (result.value_or(false)) edited = *saved;
    co_return edited;
}

}  // namespace kelto
