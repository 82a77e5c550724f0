#pragma once

// Draws one brand-stage frame: four fog banks and the halo from gradient
// images made once per size and colour (they only move and fade), the
// strands in at most six line calls, and every sprite in one call from an
// atlas of cells tinted in advance (each band colour in 16 steps from the
// ink, the ink and the tint), each at the sprite's alpha.

#include "app/ui/mist_frame.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <optional>
#include <vector>

namespace kelto {

class MistPainter {
public:
    struct Look {
        QColor ink;
        bool dark = false;
        std::optional<QColor> tint;
        bool operator==(const Look&) const = default;
    };

    static constexpr int kGlowCell = 32;
    static constexpr int kDotCell = 16;
    static constexpr int kBandSteps = 16;

    MistPainter() { m_fragments.reserve(MistFrame::kMaxSprites); }

    void paint(QPainter& painter, const MistFrame& frame, const Look& look, const QSizeF& size);

    // The atlas's cell for a sprite (tests).
    static int cellOf(const MistSprite& sprite);
    // How often the atlas was drawn (tests).
    int atlasBuilds() const { return m_atlasBuilds; }
    const QImage& atlasImage() const { return m_atlasImage; }

private:
    void ensureAtlas(const Look& look);
    void ensureFog(const MistFrame& frame, const QColor& ink);
    void ensureHalo(double radius, const QColor& ink);

    std::optional<Look> m_atlasLook;
    QImage m_atlasImage;
    QPixmap m_atlas;
    int m_atlasBuilds = 0;
    std::vector<QPainter::PixmapFragment> m_fragments;

    std::array<QImage, 4> m_fog;
    std::array<QSizeF, 4> m_fogSizes;
    QColor m_fogInk;

    QImage m_halo;
    double m_haloRadius = 0;
    QColor m_haloInk;
};

}  // namespace kelto
