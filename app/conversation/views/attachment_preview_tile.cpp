/*
 * Paints an attachment as a fixed-size tile and loads its picture in the background. The
 * constructor calls loadPicture, which skips files that are not images; when decode returns, its
 * callback stores the picture, drops the cached cover and asks for a repaint. paintEvent works in
 * layers: base, picture or icon, border, name, focus ring. The cover and the name's shadow are
 * cached between paints, and rebuilding the cover clears the shadow, so both follow a change of
 * the device pixel ratio.
 */
#include "app/conversation/views/attachment_preview_tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

#include "app/conversation/attachment_image_cache.h"
#include "app/conversation/views/attachment_preview.h"
#include "app/conversation/views/attachment_remove_button.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_blur.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/detach.h"

namespace kelto {

using colormath::withAlpha;

namespace {

constexpr double kRadius = 10;
constexpr int kRemoveInset = 5;
constexpr KeltoTextStyle kLabelStyle{12, 600, 1.3};
constexpr double kShadowBlur = 8;

// Calls done only if the tile still exists after the wait, and passes it the live pointer, so the
// callback needs no capture of the tile.
QCoro::Task<void> decode(QPointer<AttachmentPreviewTile> tile, QString path,
                         std::function<void(AttachmentPreviewTile*, AgentImage)> done) {
    auto loading = attachmentimages::load(path);
    AgentImage image = co_await loading;
    if (tile) done(tile, std::move(image));
}

}  // namespace

// The label and the icon are read from m_item, not from the moved-from parameter; this relies on
// m_item being declared before them.
AttachmentPreviewTile::AttachmentPreviewTile(AttachmentItem item, std::function<void()> onRemove, QWidget* parent)
    : QAbstractButton(parent), m_item(std::move(item)), m_label(m_item.displayLabel()), m_icon(m_item.icon()) {
    setObjectName(QStringLiteral("attachment-preview-tile"));
    setAccessibleName(QStringLiteral("预览 ") + m_label);
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::TabFocus);
    if (m_item.isImage()) setCursor(Qt::PointingHandCursor);
    if (onRemove) {
        m_remove = new AttachmentRemoveButton(QStringLiteral("移除 ") + m_label, std::move(onRemove), this);
        // 150 − 5 − 20 puts the button at x = 125, which leaves 5 px to the right edge and to the
        // top.
        m_remove->move(kWidth - kRemoveInset - AttachmentRemoveButton::kSize, kRemoveInset);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Only a picture opens the preview; the dialog says when it is gone.
        if (m_item.isImage()) showAttachmentPreview(this, m_item);
    });
    loadPicture();
}

void AttachmentPreviewTile::loadPicture() {
    if (!m_item.isImage()) return;
    // Set before the decode starts, because its callback clears the flag.
    m_loading = true;
    detach(decode(this, m_item.path,
                  [](AttachmentPreviewTile* tile, const AgentImage& image) {
                      tile->m_loading = false;
                      // An undecodable file keeps the icon visual.
                      tile->m_picture = image.ok() ? image.image : QImage();
                      // A null cover makes the next paint render the new picture, and the shadow
                      // with it.
                      tile->m_cover = QPixmap();
                      tile->update();
                      emit tile->pictureSettled();
                  }),
           QStringLiteral("attachment picture"));
}

QRectF AttachmentPreviewTile::labelRect() const {
    // With a remove button the name gets 114 of the 150 px and ends at x = 122, just left of the
    // button; without one it gets 134.
    const double right = m_remove ? 28 : 8;
    const double h = KeltoTextBlock::lineHeight(kLabelStyle);
    return {8, height() - 6 - h, width() - 8 - right, h};
}

void AttachmentPreviewTile::paintLabel(QPainter& p, const QRectF& box) {
    const QString shown =
        QFontMetricsF(KeltoTextBlock::fontOf(kLabelStyle)).elidedText(m_label, Qt::ElideRight, box.width());
    if (showsPicture()) {
        const double ratio = devicePixelRatioF();
        // The blur value is 0.57735 × 8 + 0.5, about 5.12. It sets the margin here in logical
        // pixels and, multiplied by the ratio, the blur in device pixels below. The margin goes on
        // all four sides, to give the blur room around the text.
        const int reach = blur::reachFor(0.57735 * kShadowBlur + 0.5);
        // The label and the tile size do not change after construction, so the shadow can be kept
        // until the cover is rebuilt.
        if (m_shadow.isNull()) {
            const QSize size = (box.size() + QSizeF(2 * reach, 2 * reach)).toSize() * ratio;
            QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
            shadow.setDevicePixelRatio(ratio);
            shadow.fill(Qt::transparent);
            {
                // The inner block ends this painter before the blur works on the image's pixels.
                QPainter sp(&shadow);
                KeltoTextBlock::paint(sp, QRectF(QPointF(reach, reach), box.size()), shown, kLabelStyle, Qt::black);
            }
            blur::gaussianOfOneColour(shadow, (0.57735 * kShadowBlur + 0.5) * ratio, withAlpha(Qt::black, 0.55));
            m_shadow = shadow;
        }
        // Moved back by the margin, so the blurred text lies exactly under the white one.
        p.drawImage(box.topLeft() - QPointF(reach, reach), m_shadow);
        KeltoTextBlock::paint(p, box, shown, kLabelStyle, Qt::white);
    } else {
        KeltoTextBlock::paint(p, box, shown, kLabelStyle, KeltoColors::ink());
    }
}

void AttachmentPreviewTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(area, kRadius, withAlpha(KeltoColors::paperSoft(), 0.9)));
    if (showsPicture()) {
        const double ratio = devicePixelRatioF();
        if (m_cover.isNull() || !qFuzzyCompare(m_cover.devicePixelRatio(), ratio)) {
            // At a ratio of 2 this is 300 × 144 pixels; setting the ratio on the pixmap lets the
            // drawing below stay in logical coordinates.
            QPixmap cover(size() * ratio);
            cover.setDevicePixelRatio(ratio);
            cover.fill(Qt::transparent);
            QPainter cp(&cover);
            cp.setRenderHint(QPainter::Antialiasing);
            cp.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(area, kRadius, kRadius);
            cp.setClipPath(clip);
            // Cover: the picture fills the tile, its middle kept.
            const QSizeF scaled = QSizeF(m_picture.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
            // A 300 × 300 picture is scaled to 150 × 150 and drawn from y = -39, so 39 px are cut
            // off at the top and at the bottom.
            cp.drawImage(QRectF(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_picture);
            m_cover = cover;
            m_shadow = QImage();
        }
        p.drawPixmap(0, 0, m_cover);
    } else {
        KeltoBoxPainter::paint(p, {area, kRadius, withAlpha(KeltoColors::paperRaise(), 0.8)});
        KeltoIcon::paintGlyph(p, area, m_icon, 26, KeltoColors::inkMuted());
    }
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(area, kRadius, Qt::transparent, KeltoColors::divider()));
    paintLabel(p, labelRect());
    if (hasFocus()) {
        // Drawn 1 px further in with the radius reduced to 9, so its corners stay parallel to the
        // border's.
        KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(area.adjusted(1, 1, -1, -1), kRadius - 1, Qt::transparent,
                                                          KeltoColors::skyDeep()));
    }
}

}  // namespace kelto
