/*
 * Fills the composer's empty widget factories with simple defaults, so that its caller can invoke
 * each slot without testing it. withStandIns() does the work and plain() is the same call on an
 * empty set. The queue and notice defaults build a framed text row, the notice with a close
 * button; the attachment default builds the actual preview tile.
 */
#include "app/conversation/views/composer_pieces.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include "app/conversation/views/attachment_preview_tile.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

using colormath::withAlpha;

namespace {

constexpr char32_t kCloseGlyph = 0xE1B2;  // Lucide x

// A small round close control; a tap, Space or Enter runs `onTap`.
class PlainCloseButton : public QAbstractButton {
public:
    PlainCloseButton(const QString& name, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(18, 18);
        // The button keeps its own copy of the callback, and a null one makes the click do
        // nothing.
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap) onTap();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A radius of 9 on the fixed 18 pixel square gives a circle; the fill is twice as strong
        // under the pointer.
        KeltoBoxPainter::paint(p, {QRectF(rect()), 9, withAlpha(KeltoColors::ink(), underMouse() ? 0.12 : 0.06)});
        KeltoIcon::paintGlyph(p, QRectF(rect()), IconGlyph::lucide(kCloseGlyph), 11, KeltoColors::inkMuted());
    }
};

// A framed row of text, standing in for a later piece.
class PlainPiece : public QWidget {
public:
    PlainPiece(const QString& text, QWidget* parent = nullptr) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 8, 8);
        row->setSpacing(8);
        m_text = new KeltoTextBlock(text, {12, 400, 1.4}, [] { return KeltoColors::inkMuted(); });
        row->addWidget(m_text, 1);
    }
    void addCloseButton(const QString& name, std::function<void()> onTap) {
        // The cast relies on the constructor having installed a QHBoxLayout. The text has stretch
        // 1 and the button 0, so the button stays at the trailing end, and the top alignment holds
        // it there beside a wrapped text.
        static_cast<QHBoxLayout*>(layout())->addWidget(new PlainCloseButton(name, std::move(onTap), this), 0,
                                                       Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), 10, withAlpha(KeltoColors::ink(), 0.03),
                                                          withAlpha(KeltoColors::ink(), 0.08)));
    }

private:
    KeltoTextBlock* m_text;
};

}  // namespace

ComposerPieces ComposerPieces::plain() { return withStandIns({}); }

// Works on its own copy and touches only null slots, so a factory the caller has set is returned
// unchanged.
ComposerPieces ComposerPieces::withStandIns(ComposerPieces pieces) {
    if (!pieces.queuePanel) {
        // The default shows only the item count, so it leaves the busy flag unnamed and unused.
        pieces.queuePanel = [](const ComposerQueueControls& controls, bool) -> QWidget* {
            auto* panel = new PlainPiece(QStringLiteral("待发队列：%1 条").arg(controls.itemCount));
            panel->setObjectName(QStringLiteral("composer-queue-panel"));
            return panel;
        };
    }
    if (!pieces.attachmentTile) {
        pieces.attachmentTile = [](const AttachmentItem& item, std::function<void()> onRemove) -> QWidget* {
            return new AttachmentPreviewTile(item, std::move(onRemove));
        };
    }
    if (!pieces.serviceNoticeBanner) {
        pieces.serviceNoticeBanner = [](const QVariant& notice, std::function<void()> onDismiss) -> QWidget* {
            // A notice that QVariant can't convert to a string yields an empty text, and the
            // banner still appears with its close button.
            auto* banner = new PlainPiece(notice.toString());
            banner->setObjectName(QStringLiteral("service-notice-banner"));
            banner->addCloseButton(QStringLiteral("关闭"), std::move(onDismiss));
            return banner;
        };
    }
    return pieces;
}

}  // namespace kelto
