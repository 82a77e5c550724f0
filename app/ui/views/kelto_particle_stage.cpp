#include "app/ui/views/kelto_particle_stage.h"

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_animation.h"
#include "app/ui/views/kelto_blur.h"

#include <QPaintEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

const MistField& sharedField() {
    // Made once: every stage shows the same field.
    static const MistField field = MistField::generate();
    return field;
}

// A blurred frame is drawn at 1 / factor of the stage's size, so that the
// blur left there is at most this.
constexpr double kReducedBlur = 1.2;

double reductionFor(double sigma) { return std::max(2.0, std::ceil(sigma / kReducedBlur)); }

}  // namespace

KeltoParticleStage::KeltoParticleStage(Options options, QWidget* parent) : QWidget(parent), m_options(options) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_clock = m_options.timeOffset;
    follow(m_options.leave);
    synchronise();
}

void KeltoParticleStage::setOptions(Options options) {
    m_options = options;
    follow(m_options.leave);
    synchronise();
    update();
}

void KeltoParticleStage::follow(KeltoAnimation* leave) {
    if (m_following == leave) return;
    disconnect(m_leaveConnection);
    m_following = leave;
    if (leave) m_leaveConnection = connect(leave, &KeltoAnimation::valueChanged, this, [this] { update(); });
}

void KeltoParticleStage::synchronise() {
    if (m_options.still) {
        m_ticks.cancel();
        m_clock = kStillClock;
        return;
    }
    if (m_ticks.isActive()) return;
    Clock& clock = Clock::current();
    m_tickStart = clock.monotonicMicros();
    m_clock = m_options.timeOffset;
    m_ticks = clock.frameTicks(
        [this](qint64 now) {
            m_clock = m_options.timeOffset + double(now - m_tickStart) / 1e6;
            update();
        },
        this);
}

void KeltoParticleStage::setBlur(double sigma) {
    if (sigma == m_blur) return;
    m_blur = sigma;
    update();
}

void KeltoParticleStage::prepareBlur() {
    // The least reduction draws the largest layer: the whole stage at 1/2.
    const double factor = reductionFor(0);
    const QSize widest(int(std::ceil(width() / factor)), int(std::ceil(height() / factor)));
    auto holds = [&widest](QSize size) { return size.width() >= widest.width() && size.height() >= widest.height(); };
    if (widest.isEmpty() || holds(m_layer.image.size()) || (m_layerMade.isValid() && holds(m_layerMadeSize))) return;
    m_layerMadeSize = widest;
    m_layerMade = QtConcurrent::run([widest] {
        BlurLayer made;
        made.image = QImage(widest, QImage::Format_ARGB32_Premultiplied);
        made.image.fill(Qt::transparent);
        // Blurring it once sizes and touches every row the widest blur uses.
        blur::gaussian(made.image, kReducedBlur, made.scratch);
        return made;
    });
}

void KeltoParticleStage::setPaintOffset(QPointF offset) {
    if (offset == m_offset) return;
    m_offset = offset;
    update();
}

MistFrameInput KeltoParticleStage::frameInput() const {
    MistFrameInput in;
    in.size = QSizeF(size());
    in.clock = m_clock;
    in.markCentre = m_options.markCentre;
    in.markSize = m_options.markSize;
    in.quietRect = m_options.quietRect;
    in.dark = KeltoColors::active().isDarkSurface();
    in.animating = !m_options.still;
    in.leave = m_following ? m_following->value() : 0.0;
    in.tinted = currentTint().has_value();
    in.compact = m_options.compact;
    return in;
}

void KeltoParticleStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size().isEmpty()) return;
    // What the first frame at this size makes, begun now on workers: the
    // fog banks (of a frame where they show) and the sprite layer.
    MistFrameInput in = frameInput();
    in.clock = kStillClock;
    in.animating = false;
    in.leave = 0;
    MistFrame frame;
    frame.compute(sharedField(), in);
    const std::optional<QColor> tint = currentTint();
    const QColor ink = m_options.compact && tint ? *tint : KeltoColors::ink();
    const double ratio = devicePixelRatioF();
    m_painter.prepare(frame, ink, QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
}

void KeltoParticleStage::paintFrame(QPainter& painter, const QSizeF& size, MistPainter::Parts parts) {
    const std::optional<QColor> tint = currentTint();
    MistPainter::Look look;
    look.dark = KeltoColors::active().isDarkSurface();
    look.tint = tint;
    look.ink = m_options.compact && tint ? *tint : KeltoColors::ink();
    m_painter.paint(painter, m_frame, look, size, parts);
}

void KeltoParticleStage::paintEvent(QPaintEvent*) {
    m_frame.compute(sharedField(), frameInput());
    ++m_frames;
    if (!m_frame.visible) return;
    QPainter painter(this);
    painter.translate(m_offset);
    // A blur below half a pixel changes nothing a box blur can show.
    if (m_blur < 0.5) {
        paintFrame(painter, QSizeF(size()));
        return;
    }
    // Blurred: drawn at a resolution where a one-pixel blur does the work,
    // then scaled back; only over what the frame paints and the blur's
    // reach, on the reduced grid so the result does not shift.
    // The fog is a faint gradient many times wider than the blur: blurred
    // it looks the same, so it is drawn as it is and the layer holds only
    // what the blur changes.
    paintFrame(painter, QSizeF(size()), MistPainter::Parts::fog);
    const double factor = reductionFor(m_blur);
    const double reach = 3 * m_blur + factor;
    const QRectF painted =
        m_frame.extent(false).adjusted(-reach, -reach, reach, reach).intersected(QRectF(QPointF(0, 0), QSizeF(size())));
    if (painted.isEmpty()) return;
    const QPointF corner(std::floor(painted.left() / factor) * factor, std::floor(painted.top() / factor) * factor);
    const QSize reduced(std::max(1, int(std::ceil((painted.right() - corner.x()) / factor))),
                        std::max(1, int(std::ceil((painted.bottom() - corner.y()) / factor))));
    // The area changes every frame; the buffer under it only grows. One
    // being made ahead is waited for; one too small for this frame is not
    // used.
    if (m_layer.image.width() < reduced.width() || m_layer.image.height() < reduced.height()) {
        if (m_layerMade.isValid()) {
            BlurLayer made = m_layerMade.takeResult();
            if (made.image.width() >= reduced.width() && made.image.height() >= reduced.height())
                m_layer = std::move(made);
        }
        m_layerMade = {};
        if (m_layer.image.width() < reduced.width() || m_layer.image.height() < reduced.height())
            m_layer.image = QImage(reduced.expandedTo(m_layer.image.size()), QImage::Format_ARGB32_Premultiplied);
    }
    QImage layer(m_layer.image.bits(), reduced.width(), reduced.height(), m_layer.image.bytesPerLine(),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.scale(1 / factor, 1 / factor);
        layerPainter.translate(-corner);
        paintFrame(layerPainter, QSizeF(size()), MistPainter::Parts::allButFog);
    }
    blur::gaussian(layer, m_blur / factor, m_layer.scratch);
    blur::drawEnlarged(painter, layer, corner, factor);
}

}  // namespace kelto
