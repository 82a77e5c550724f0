#include "app/ui/views/mist_painter.h"

#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

constexpr int kColumns = 16;
constexpr int kSlotWidth = MistPainter::kGlowCell + MistPainter::kDotCell;
constexpr int kBandCells = 16 * MistPainter::kBandSteps;
constexpr int kInkCell = kBandCells;
constexpr int kTintCell = kBandCells + 1;
constexpr int kCells = kBandCells + 2;

QRectF glowCell(int cell) {
    return QRectF((cell % kColumns) * kSlotWidth, (cell / kColumns) * MistPainter::kGlowCell, MistPainter::kGlowCell,
                  MistPainter::kGlowCell);
}

QRectF dotCell(int cell) {
    return QRectF((cell % kColumns) * kSlotWidth + MistPainter::kGlowCell, (cell / kColumns) * MistPainter::kGlowCell,
                  MistPainter::kDotCell, MistPainter::kDotCell);
}

QColor withAlphaF(QColor color, double alpha) {
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

void paintCell(QPainter& painter, const QRectF& box, const QColor& color, bool glow) {
    QRadialGradient gradient(box.center(), box.width() / 2);
    if (glow) {
        gradient.setColorAt(0, withAlphaF(color, 1));
        gradient.setColorAt(0.3, withAlphaF(color, 0.62));
        gradient.setColorAt(0.62, withAlphaF(color, 0.22));
        gradient.setColorAt(1, withAlphaF(color, 0));
    } else {
        gradient.setColorAt(0, withAlphaF(color, 1));
        gradient.setColorAt(0.45, withAlphaF(color, 1));
        gradient.setColorAt(1, withAlphaF(color, 0));
    }
    painter.fillRect(box, gradient);
}

}  // namespace

int MistPainter::cellOf(const MistSprite& sprite) {
    switch (sprite.color) {
        case MistSprite::Color::ink: return kInkCell;
        case MistSprite::Color::tint: return kTintCell;
        case MistSprite::Color::band: break;
    }
    const int step = std::clamp(int(std::lround(sprite.mix * (kBandSteps - 1))), 0, kBandSteps - 1);
    return sprite.band * kBandSteps + step;
}

void MistPainter::ensureAtlas(const Look& look) {
    if (m_atlasLook == look) return;
    m_atlasLook = look;
    ++m_atlasBuilds;
    const int rows = (kCells + kColumns - 1) / kColumns;
    m_atlasImage = QImage(kColumns * kSlotWidth, rows * kGlowCell, QImage::Format_ARGB32_Premultiplied);
    m_atlasImage.fill(Qt::transparent);
    QPainter painter(&m_atlasImage);
    painter.setPen(Qt::NoPen);
    const auto table = MistField::colorTable(look.dark);
    for (int cell = 0; cell < kCells; ++cell) {
        QColor color;
        if (cell == kInkCell)
            color = look.ink;
        else if (cell == kTintCell)
            color = look.tint.value_or(look.ink);
        else
            color =
                MistFrame::bandColor(look.ink, table[cell / kBandSteps], double(cell % kBandSteps) / (kBandSteps - 1));
        paintCell(painter, glowCell(cell), color, true);
        paintCell(painter, dotCell(cell), color, false);
    }
    painter.end();
    m_atlas = QPixmap::fromImage(m_atlasImage);
}

void MistPainter::ensureFog(const MistFrame& frame, const QColor& ink) {
    bool same = ink == m_fogInk;
    for (int i = 0; i < 4 && same; ++i)
        same = m_fogSizes[i] == QSizeF(2 * frame.fog[i].halfWidth, 2 * frame.fog[i].halfHeight);
    if (same) return;
    m_fogInk = ink;
    for (int i = 0; i < 4; ++i) {
        const MistFogBank& bank = frame.fog[i];
        m_fogSizes[i] = QSizeF(2 * bank.halfWidth, 2 * bank.halfHeight);
        const QSize pixels(std::max(1, int(std::ceil(2 * bank.halfWidth))),
                           std::max(1, int(std::ceil(2 * bank.halfHeight))));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A circle of radius 1 stretched to the bank's half-axes.
        painter.translate(bank.halfWidth, bank.halfHeight);
        painter.scale(bank.halfWidth, bank.halfHeight);
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0, withAlphaF(ink, 1));
        gradient.setColorAt(0.5, withAlphaF(ink, 0.5));
        gradient.setColorAt(1, withAlphaF(ink, 0));
        painter.setBrush(gradient);
        painter.drawEllipse(QPointF(0, 0), 1.0, 1.0);
        m_fog[i] = image;
    }
}

void MistPainter::ensureHalo(double radius, const QColor& ink) {
    if (radius == m_haloRadius && ink == m_haloInk && !m_halo.isNull()) return;
    m_haloRadius = radius;
    m_haloInk = ink;
    const int side = std::max(1, int(std::ceil(2 * radius)));
    m_halo = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_halo.fill(Qt::transparent);
    QPainter painter(&m_halo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // At a peak of 1; painted at the frame's peak as opacity.
    QRadialGradient gradient(QPointF(side / 2.0, side / 2.0), radius);
    gradient.setColorAt(0, withAlphaF(ink, 0));
    gradient.setColorAt(0.32, withAlphaF(ink, 0.35));
    gradient.setColorAt(0.53, withAlphaF(ink, 1));
    gradient.setColorAt(0.72, withAlphaF(ink, 0.3));
    gradient.setColorAt(1, withAlphaF(ink, 0));
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
}

void MistPainter::paint(QPainter& painter, const MistFrame& frame, const Look& look, const QSizeF& size) {
    if (!frame.visible || size.isEmpty()) return;
    painter.save();
    const double opacity = painter.opacity();

    ensureFog(frame, look.ink);
    for (int i = 0; i < 4; ++i) {
        const MistFogBank& bank = frame.fog[i];
        if (bank.alpha <= 0) continue;
        painter.setOpacity(opacity * bank.alpha);
        painter.drawImage(
            QPointF(std::round(bank.centre.x() - bank.halfWidth), std::round(bank.centre.y() - bank.halfHeight)),
            m_fog[i]);
    }
    painter.setOpacity(opacity);

    painter.setRenderHint(QPainter::Antialiasing);
    for (int j = 0; j < MistFrame::kBuckets; ++j) {
        const auto& segments = frame.strandBuckets[j];
        if (segments.empty()) continue;
        painter.setPen(QPen(withAlphaF(look.ink, frame.bucketAlpha[j]), 0.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLines(segments.data(), int(segments.size()));
    }

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (frame.halo) {
        const double unspread = frame.halo->radius / frame.spread;
        ensureHalo(unspread, look.ink);
        const double r = frame.halo->radius;
        painter.setOpacity(opacity * frame.halo->peak);
        painter.drawImage(QRectF(frame.halo->centre.x() - r, frame.halo->centre.y() - r, 2 * r, 2 * r), m_halo);
        painter.setOpacity(opacity);
    }

    ensureAtlas(look);
    m_fragments.clear();
    for (const MistSprite& sprite : frame.sprites) {
        if (sprite.alpha < 1.0f / 512 || sprite.diameter <= 0) continue;
        const int cell = cellOf(sprite);
        const QRectF source = sprite.bloom ? glowCell(cell) : dotCell(cell);
        const double scale = sprite.diameter / source.width();
        m_fragments.push_back(
            QPainter::PixmapFragment::create(QPointF(sprite.x, sprite.y), source, scale, scale, 0, sprite.alpha));
    }
    if (!m_fragments.empty()) painter.drawPixmapFragments(m_fragments.data(), int(m_fragments.size()), m_atlas);
    painter.restore();
}

}  // namespace kelto
