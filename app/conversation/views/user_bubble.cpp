/*
 * Lays out a user's message as a right-aligned bubble, an optional attachment strip and a 20 px
 * action row. The bubble paints its own chips and text and computes its height from the same chip
 * wrapping it paints with. place() is the one source of geometry for both resizeEvent and
 * heightForWidth, so the height reported and the children's positions agree. The action row's look
 * depends on m_hovered, m_copied and the fade: each change of state starts the tween and then
 * calls applyActionLook, which the tween's callback also calls.
 */
#include "app/conversation/views/user_bubble.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/conversation/views/message_action_timestamp.h"
#include "app/conversation/views/user_message_action_button.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/skill_item.h"
#include "app/ui/time_labels.h"
#include "app/ui/views/attachment_chip.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/detach.h"

namespace kelto {

namespace {

constexpr char32_t kCopyGlyph = 0xE09E;
constexpr char32_t kCheckGlyph = 0xE06C;
constexpr char32_t kEditGlyph = 0xE1F9;
// The action row sits this far right of the message's column.
constexpr int kActionShift = 3;
constexpr int kActionHeight = 20;

const KeltoTextStyle kTextStyle{15, 400, 1.6};
const KeltoTextStyle kSkillStyle{12, 400, 1.35};
constexpr double kSkillGlyph = 12;

// The bubble itself: the chosen skills as a wrap of chips, then the text,
// painted on the user-bubble fill. A double click edits.
class BubbleBox final : public QWidget {
public:
    BubbleBox(const ChatMessage& message, std::function<void()> onEdit, QWidget* parent)
        : QWidget(parent), m_onEdit(std::move(onEdit)) {
        setObjectName(QStringLiteral("user-bubble"));
        setAttribute(Qt::WA_TranslucentBackground);
        // Text of nothing but whitespace counts as no text, the same test the UserBubble
        // constructor uses; otherwise the untrimmed text is shown.
        if (!message.text.trimmed().isEmpty()) {
            m_text.setText(message.text);
            m_text.setStyle(kTextStyle);
            m_hasText = true;
        }
        for (const ComposerSkill& skill : message.selectedSkills) {
            Chip chip;
            chip.icon = keltoSkillIcon(skill.command, skill.name);
            chip.label.setStyle(kSkillStyle);
            chip.label.setText(skill.name);
            m_chips.push_back(std::move(chip));
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setAccessibleName(message.text);
    }

    bool hasHeightForWidth() const override { return true; }
    // The 30 is 15 px of padding on each side and the 16 is 8 px above and below; paintEvent
    // starts at the same 15 and 8, so these must change together.
    int heightForWidth(int width) const override { return int(std::ceil(contentHeight(width - 30))) + 16; }
    QSize sizeHint() const override {
        double natural = m_hasText ? m_text.naturalWidth() : 0;
        double chips = 0;
        // Natural width puts all chips on one line with 8 px between them; wrapping starts when
        // the parent gives less.
        for (size_t i = 0; i < m_chips.size(); ++i) chips += chipWidth(m_chips[i]) + (i ? 8 : 0);
        const int w = int(std::ceil(std::max(natural, chips))) + 30;
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(60, heightForWidth(60)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(painter, KeltoBox{rect(), 10, KeltoColors::userBubble()});
        const double inner = width() - 30;
        double y = 8;
        if (!m_chips.empty()) {
            // Lines of chips, each line right-aligned like the column.
            const auto lines = chipLines(inner);
            const double lineHeight = KeltoTextBlock::lineHeight(kSkillStyle);
            for (const auto& line : lines) {
                double lineWidth = 0;
                for (size_t k = 0; k < line.size(); ++k) lineWidth += chipWidth(m_chips[line[k]]) + (k ? 8 : 0);
                double x = 15 + inner - lineWidth;
                for (size_t index : line) {
                    const Chip& chip = m_chips[index];
                    const QRectF glyphBox(x, y + (lineHeight - kSkillGlyph) / 2, kSkillGlyph, kSkillGlyph);
                    KeltoIcon::paintGlyph(painter, glyphBox, chip.icon, kSkillGlyph, KeltoColors::inkMuted());
                    // The 16 is the glyph's 12 px plus the 4 px gap, so the label gets at most
                    // what the glyph leaves of the inner width.
                    const double labelWidth = std::min(chip.label.naturalWidth(), std::max(0.0, inner - 16));
                    chip.label.paint(painter, QRectF(x + kSkillGlyph + 4, y, labelWidth + 1, lineHeight),
                                     KeltoColors::inkMuted());
                    x += chipWidth(chip) + 8;
                }
                y += lineHeight + 4;
            }
            // Takes back the gap added after the last line, so the text starts where contentHeight
            // expects it: two chip lines count one 4 px gap, then 6 px before the text.
            y -= 4;
            if (m_hasText) y += 6;
        }
        if (m_hasText) m_text.paint(painter, QRectF(15, y, inner, height() - y), KeltoColors::onUserBubble());
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Without an edit callback, or with another button, the event goes on to the base class.
        if (m_onEdit && event->button() == Qt::LeftButton) {
            m_onEdit();
            event->accept();
            return;
        }
        QWidget::mouseDoubleClickEvent(event);
    }

private:
    struct Chip {
        IconGlyph icon;
        KeltoTextLayout label;
    };

    static double chipWidth(const Chip& chip) { return kSkillGlyph + 4 + chip.label.naturalWidth(); }

    // Fills lines greedily with chip indices. With an inner width of 200 and chips of 90, 90 and
    // 60, the second ends at 90 + 8 + 90 = 188 and stays; the third would end at 256 and opens a
    // new line. A chip wider than the whole line still gets a line of its own, so no chip is
    // dropped.
    std::vector<std::vector<size_t>> chipLines(double inner) const {
        std::vector<std::vector<size_t>> lines;
        double x = 0;
        for (size_t i = 0; i < m_chips.size(); ++i) {
            const double w = chipWidth(m_chips[i]);
            if (lines.empty() || (x > 0 && x + 8 + w > inner)) {
                lines.emplace_back();
                x = 0;
            } else if (x > 0) {
                x += 8;
            }
            lines.back().push_back(i);
            x += w;
        }
        return lines;
    }

    // Must mirror the vertical steps of paintEvent, or the text is cut off or leaves a gap. The
    // subtraction on the unsigned line count cannot wrap, because a non-empty chip list yields at
    // least one line.
    double contentHeight(double inner) const {
        double h = 0;
        if (!m_chips.empty()) {
            const auto lines = chipLines(inner);
            h += double(lines.size()) * KeltoTextBlock::lineHeight(kSkillStyle) + double(lines.size() - 1) * 4;
            if (m_hasText) h += 6;
        }
        // At widths under 30 the inner width is negative, so the text is measured at 1 px or more.
        if (m_hasText) h += m_text.heightFor(std::max(1.0, inner));
        return h;
    }

    std::function<void()> m_onEdit;
    KeltoTextLayout m_text;
    bool m_hasText = false;
    std::vector<Chip> m_chips;
};

// The leading stretch pushes the chips to the right, in line with the bubble. The strip is
// returned without a parent; the UserBubble constructor adopts it.
QWidget* defaultAttachmentStrip(const QList<AttachmentItem>& items) {
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    for (const AttachmentItem& item : items) row->addWidget(new AttachmentChip(item, nullptr, strip));
    return strip;
}

// Takes the text by value so the coroutine owns its copy; it finishes without waiting on anything.
QCoro::Task<void> copyToClipboard(QString text) {
    QGuiApplication::clipboard()->setText(text);
    co_return;
}

}  // namespace

UserBubble::UserBubble(ChatMessage message, Options options, QWidget* parent)
    : QWidget(parent),
      m_message(std::move(message)),
      m_options(std::move(options)),
      m_fade(
          0, kFadeMs, [this] { applyActionLook(); }, this) {
    setObjectName(QStringLiteral("user-message"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    const bool hasText = !m_message.text.trimmed().isEmpty();
    const bool hasContent = hasText || !m_message.selectedSkills.isEmpty();
    // A message with attachments alone gets no bubble, and place() then starts the strip at the
    // top.
    if (hasContent) m_bubble = new BubbleBox(m_message, m_options.onEdit, this);
    if (!m_message.attachments.isEmpty()) {
        m_strip = m_options.attachmentStrip ? m_options.attachmentStrip(m_message.attachments)
                                            : defaultAttachmentStrip(m_message.attachments);
        // Reparented whichever factory built it, so the strip is deleted with this widget and
        // shares the coordinates place() uses.
        m_strip->setParent(this);
        m_strip->setObjectName(QStringLiteral("user-message-attachments"));
    }

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("user-message-actions"));
    m_actionContent = new QWidget(m_actions);
    auto* row = new QHBoxLayout(m_actionContent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (m_message.time) {
        m_timestamp = new MessageActionTimestamp(formatMessageDateTime(*m_message.time), m_actionContent);
        row->addWidget(m_timestamp, 0, Qt::AlignVCenter);
        row->addSpacing(8);
    }
    m_copyButton = new UserMessageActionButton(
        IconGlyph::lucide(kCopyGlyph), QStringLiteral("复制消息"), [this] { copy(); }, m_actionContent);
    m_copyButton->setObjectName(QStringLiteral("user-message-copy"));
    row->addWidget(m_copyButton);
    if (m_options.onEdit) {
        row->addSpacing(4);
        m_editButton = new UserMessageActionButton(IconGlyph::lucide(kEditGlyph), QStringLiteral("修改消息"),
                                                   m_options.onEdit, m_actionContent);
        m_editButton->setObjectName(QStringLiteral("user-message-edit"));
        row->addWidget(m_editButton);
    }
    m_actionContent->resize(m_actionContent->sizeHint());
    // Needs m_actionContent to exist, so it comes last; with the fade at 0 it hides the row from
    // the start.
    applyActionLook();
}

// Stacks the parts from the top, each right-aligned in the column. At width 303 the column is 300,
// so a bubble 120 wide and 40 high sits at x = 180. A strip 30 high then starts at 48, the actions
// at 78, and the total height is 98.
UserBubble::Placement UserBubble::place(int width) const {
    // The column keeps room on its right for the action row's shift.
    const int column = std::max(0, width - kActionShift);
    Placement out;
    int y = 0;
    if (m_bubble) {
        const int w = std::min(m_bubble->sizeHint().width(), column);
        out.bubble = QRect(column - w, 0, w, m_bubble->heightForWidth(w));
        // QRect::bottom() is the last row inside the rectangle, so the next free row is one
        // further.
        y = out.bubble.bottom() + 1;
    }
    if (m_strip) {
        if (m_bubble) y += 8;
        const int w = std::min(m_strip->sizeHint().width(), column);
        const int h = m_strip->hasHeightForWidth() ? m_strip->heightForWidth(w) : m_strip->sizeHint().height();
        out.strip = QRect(column - w, y, w, h);
        y += h;
    }
    // The row spans the full width, not the column, which gives the buttons their shift to the
    // right.
    out.actions = QRect(0, y, width, kActionHeight);
    out.height = y + kActionHeight;
    return out;
}

void UserBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const Placement placed = place(width());
    if (m_bubble) m_bubble->setGeometry(placed.bubble);
    if (m_strip) m_strip->setGeometry(placed.strip);
    m_actions->setGeometry(placed.actions);
    const QSize content = m_actionContent->sizeHint();
    // Right-aligned in the slot and centred in its height.
    m_actionContent->setGeometry(m_actions->width() - content.width(), (kActionHeight - content.height()) / 2,
                                 content.width(), content.height());
}

int UserBubble::heightForWidth(int width) const {
    // A layout asks at its own width, past a maximum the bubble was given.
    return place(std::min(width, maximumWidth())).height;
}

// Adds the shift that place() subtracts; without it the bubble would get 3 px less than its
// natural width and could wrap text that fits on one line.
QSize UserBubble::sizeHint() const {
    int w = m_actionContent->sizeHint().width();
    if (m_bubble) w = std::max(w, m_bubble->sizeHint().width() + kActionShift);
    if (m_strip) w = std::max(w, m_strip->sizeHint().width() + kActionShift);
    return QSize(w, heightForWidth(w));
}

void UserBubble::copy() { detach(runCopy(), QStringLiteral("message copy")); }

// The action and the text are copied into the coroutine frame, so they outlive this widget if it
// is deleted during the copy; the QPointer then stops markCopied from running on it. A copy that
// throws leaves the await by exception, and no notice is shown.
QCoro::Task<void> UserBubble::runCopy() {
    QPointer<UserBubble> self(this);
    CopyAction action = m_options.copy ? m_options.copy : CopyAction(&copyToClipboard);
    const QString text = m_message.text;
    QCoro::Task<void> copying = action(text);
    co_await copying;
    if (self) self->markCopied();
}

// Setting m_copied first makes actionsVisible() true, so the row stays up and clickable for the
// notice even after the pointer leaves.
void UserBubble::markCopied() {
    m_copied = true;
    m_copiedTimer = Clock::current().singleShot(
        kCopiedMs,
        [this] {
            // Cleared before actionsVisible() is read, so the row fades out unless the pointer is
            // still over the message.
            m_copied = false;
            m_copyButton->setLook(IconGlyph::lucide(kCopyGlyph), QStringLiteral("复制消息"));
            m_fade.animateTo(actionsVisible() ? 1 : 0);
            applyActionLook();
        },
        this);
    m_copyButton->setLook(IconGlyph::lucide(kCheckGlyph), QStringLiteral("已复制"));
    m_fade.animateTo(1);
    applyActionLook();
}

// The direct applyActionLook call updates mouse input at once, without waiting for a step of the
// fade.
void UserBubble::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    m_fade.animateTo(actionsVisible() ? 1 : 0);
    applyActionLook();
}

// Input follows the target state while visibility follows the fade's current value: during a
// fade-out the row is still painted, but clicks already pass through it.
void UserBubble::applyActionLook() {
    const double opacity = m_fade.value();
    m_actionContent->setAttribute(Qt::WA_TransparentForMouseEvents, !actionsVisible());
    // Hidden outright at rest, so nothing paints or takes input; the effect
    // is the identity (and off) once fully shown.
    m_actionContent->setVisible(opacity > 0);
    KeltoMotionEffect::on(m_actionContent)->setOpacity(opacity);
}

void UserBubble::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void UserBubble::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

}  // namespace kelto
