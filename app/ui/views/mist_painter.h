#pragma once

// Draws one brand-stage frame: four fog banks and the halo from gradient
// images made once per size and colour (they only move and fade), the
// strands in at most six line calls, and the sprites in colours tinted in
// advance (each band colour in 16 steps from the ink, the ink and the tint),
// each its radial profile at its size and alpha, blended by our own code
// into one layer that is drawn once: Qt draws every scaled pixmap fragment
// through a transformed blit of its own, far too slow for a frame's
// thousands of tiny sprites.

#include "app/ui/mist_frame.h"

#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <array>
#include <climits>
#include <optional>
#include <unordered_map>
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

    static constexpr int kBandSteps = 16;
    static constexpr int kCells = 16 * kBandSteps + 2;

    // Where a frame is painted: the painter's device transform, the
    // device's pixels and the stage's size.
    struct Target {
        QTransform device;
        QRect pixels;
        double pixelRatio = 1;
        QSizeF size;
        bool operator==(const Target& other) const;
    };
    static Target targetOf(const QPainter& painter, const QSizeF& size);

    // What of a frame to paint: a blurred stage paints its fog apart.
    enum class Parts { all, fog, allButFog };
    // `prepared`: `prepareFrame` was last given this frame and look, and
    // what it made is used where it was made for the painter's target.
    void paint(QPainter& painter, const MistFrame& frame, const Look& look, const QSizeF& size,
               Parts parts = Parts::all, bool prepared = false);
    // Makes what painting `frame` on `target` needs short of drawing it
    // (the halo, the tints and the sprite layer), so that it can be done
    // on another thread. It touches nothing painting the fog does, so a
    // fog may be painted meanwhile.
    void prepareFrame(const MistFrame& frame, const Look& look, const Target& target);
    // Starts making, on workers, the fog banks `frame` draws in `ink` and a
    // sprite layer `layer` pixels large: made in the first frame, they cost
    // it some 45 ms. A frame that needs them waits for what is not yet done.
    void prepare(const MistFrame& frame, const QColor& ink, QSize layer);

    // Blends one row of a sprite: `color` (premultiplied, opaque) at each
    // pixel's coverage × alpha (alpha out of 256) over `line`. Coverage 0
    // leaves a pixel as it was.
    static void blendRow(quint32* line, const quint8* coverage, int count, quint32 color, quint32 alpha);
    // The least coverage whose blend at `alpha` changes a pixel; below it a
    // pixel keeps its value exactly. Above 255 the sprite shows nowhere.
    static int leastVisibleCoverage(quint32 alpha);
    // Adds one strand segment to `layer` (`stride` pixels a row) the way Qt
    // draws a smoothed pen no wider than a pixel: a line one pixel wide at
    // `alpha`, each column (row, if steep) of its run, half a pixel longer
    // at each end for the round cap, split between the two pixels its
    // centre falls between. `color` is premultiplied and opaque.
    // Only rows from `rowBegin` up to `rowEnd` are written.
    static void drawSegment(quint32* layer, qsizetype stride, QSize size, QPointF from, QPointF to, quint32 color,
                            double alpha, int rowBegin = 0, int rowEnd = INT_MAX);
    // The tinted colour a sprite takes (tests).
    static int cellOf(const MistSprite& sprite);
    // Off, a large sprite layer is drawn in one pass on one thread, the
    // reference its two bands must match (tests).
    void setSplitsLayer(bool split) { m_splitsLayer = split; }
    // How often the colours were tinted (tests).
    int tintBuilds() const { return m_tintBuilds; }

private:
    // One profile's coverage, 0..255, row by row.
    struct Mask {
        int width = 0, height = 0;
        std::vector<quint8> alpha;
        std::vector<quint8> rowMost;  // each row's highest coverage
    };
    const Mask& maskFor(bool glow, int halfSteps, int phaseX, int phaseY);
    void ensureTints(const Look& look);
    void ensureFog(const MistFrame& frame, const QColor& ink);
    void ensureHalo(double radius, double spread, const QColor& ink);
    // The strands go into the layer too, unless the pen is wider than a
    // device pixel (then Qt strokes them, before the halo).
    static bool strandsInLayer(const QTransform& device);
    void paintSprites(QPainter& painter, const MistFrame& frame, const QSizeF& size, bool prepared);
    // Blends the frame's strands and sprites into the layer; false when
    // nothing was drawn.
    bool buildLayer(const MistFrame& frame, const Target& target);
    // The rows of tile rows [first, end): clears what the last frame drew
    // there (unless the layer is new), draws and marks the tiles.
    bool buildRows(const MistFrame& frame, const Target& target, const QRect& area, quint32* bits, int firstTileRow,
                   int endTileRow, bool cleared);
    void drawLayer(QPainter& painter, const Target& target);

    std::optional<Look> m_tintLook;
    std::array<quint32, kCells> m_tints{};
    int m_tintBuilds = 0;
    std::unordered_map<quint32, Mask> m_masks;
    QImage m_layer;
    // Which tiles of the layer the last frame drew into, row by row.
    static constexpr int kTile = 32;
    std::vector<quint8> m_tiles;
    int m_tileColumns = 1;
    // Where the layer was last built for and whether it holds anything.
    QRect m_layerArea;
    bool m_layerDrawn = false;
    std::optional<Target> m_prepared;
    // A frame's sprites with their masks and places.
    struct Placed {
        const Mask* mask;
        int x0, y0;
        quint32 color, alpha;
        int least;
    };
    std::vector<Placed> m_placed;
    bool m_splitsLayer = true;

    std::array<QImage, 4> m_fog;
    std::array<QSizeF, 4> m_fogSizes;
    QColor m_fogInk;
    std::array<QFuture<QImage>, 4> m_fogMade;
    std::array<QSizeF, 4> m_fogMadeSizes;
    QColor m_fogMadeInk;
    QFuture<QImage> m_layerMade;

    // The halo is drawn from a view of a buffer big enough for the widest
    // spread, made once: a fresh image at every size of the leave cost a
    // frame tens of milliseconds.
    QImage m_halo;
    QImage m_haloBuffer;
    double m_haloRadius = 0;
    QColor m_haloInk;
};

}  // namespace kelto
