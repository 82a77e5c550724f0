#include "app/ui/views/kelto_particle_stage.h"

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_animation.h"
#include "app/ui/views/kelto_blur.h"
#include "engine/worker.h"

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

bool sameSize(QSizeF a, QSizeF b) { return a.width() == b.width() && a.height() == b.height(); }
bool samePoint(QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }

// Exactly equal: Qt's comparisons of points and sizes allow a little.
bool sameInput(const MistFrameInput& a, const MistFrameInput& b) {
    return sameSize(a.size, b.size) && a.clock == b.clock && samePoint(a.markCentre, b.markCentre) &&
           a.markSize == b.markSize && samePoint(a.quietRect.topLeft(), b.quietRect.topLeft()) &&
           sameSize(a.quietRect.size(), b.quietRect.size()) && a.dark == b.dark && a.animating == b.animating &&
           a.leave == b.leave && a.tinted == b.tinted && a.compact == b.compact;
}

}  // namespace

KeltoParticleStage::KeltoParticleStage(Options options, QWidget* parent) : QWidget(parent), m_options(options) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_clock = m_options.timeOffset;
    follow(m_options.leave);
    synchronise();
}

KeltoParticleStage::~KeltoParticleStage() { m_aheadDone.waitForFinished(); }

void KeltoParticleStage::setOptions(Options options) {
    m_options = options;
    follow(m_options.leave);
    synchronise();
    changed();
}

void KeltoParticleStage::follow(KeltoAnimation* leave) {
    if (m_following == leave) return;
    disconnect(m_leaveConnection);
    m_following = leave;
    if (leave) m_leaveConnection = connect(leave, &KeltoAnimation::valueChanged, this, [this] { changed(); });
}

void KeltoParticleStage::changed() {
    m_dirty = true;
    update();
}

void KeltoParticleStage::watchWindow() {
    QWidget* top = window();
    if (top == m_watched) return;
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = top;
    if (top && top != this) top->installEventFilter(this);
}

bool KeltoParticleStage::event(QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) watchWindow();
    // All of a frame's changes are in once its window is about to paint.
    if (event->type() == QEvent::UpdateRequest && isWindow()) drawAhead();
    return QWidget::event(event);
}

bool KeltoParticleStage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched && event->type() == QEvent::UpdateRequest) drawAhead();
    return QWidget::eventFilter(watched, event);
}

MistPainter::Look KeltoParticleStage::lookNow() const {
    const std::optional<QColor> tint = currentTint();
    MistPainter::Look look;
    look.dark = KeltoColors::active().isDarkSurface();
    look.tint = tint;
    look.ink = m_options.compact && tint ? *tint : KeltoColors::ink();
    return look;
}

void KeltoParticleStage::drawAhead() {
    if (!m_options.drawAhead || m_ahead || !m_dirty || !isVisible() || size().isEmpty()) return;
    // The last one taken keeps its buffers for this one.
    std::unique_ptr<Ahead> ahead = m_spare ? std::move(m_spare) : std::make_unique<Ahead>();
    ahead->target.reset();
    ahead->reduced = QSize();
    ahead->input = frameInput();
    ahead->look = lookNow();
    ahead->blur = m_blur;
    if (m_blur < 0.5) {
        // Painted where the last frame was, moved by the paint offset.
        if (!m_lastTarget) return;
        MistPainter::Target target = *m_lastTarget;
        target.device = QTransform::fromTranslate(m_offset.x(), m_offset.y()) * target.device;
        target.size = ahead->input.size;
        ahead->target = target;
    }
    Ahead* job = ahead.get();
    m_ahead = std::move(ahead);
    // Off Qt's global pool: the veil and sample beneath blend there meanwhile.
    m_aheadDone = QtConcurrent::run(framePool(), [this, job] {
        job->frame.compute(sharedField(), job->input);
        if (!job->frame.visible) return;
        if (job->target) {
            m_painter.prepareFrame(job->frame, job->look, *job->target);
        } else {
            const BlurredLayer layer = drawBlurred(job->frame, job->look, job->blur, job->input.size);
            job->corner = layer.corner;
            job->factor = layer.factor;
            job->reduced = layer.reduced;
        }
    });
}

std::unique_ptr<KeltoParticleStage::Ahead> KeltoParticleStage::takeAhead() {
    m_aheadDone.waitForFinished();
    m_aheadDone = {};
    return std::move(m_ahead);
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
            changed();
        },
        this);
}

void KeltoParticleStage::setBlur(double sigma) {
    if (sigma == m_blur) return;
    m_blur = sigma;
    changed();
}

void KeltoParticleStage::prepareBlur() {
    takeAhead();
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
    changed();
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
    takeAhead();
    m_dirty = true;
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

void KeltoParticleStage::paintFrame(QPainter& painter, const QSizeF& size, const MistPainter::Look& look,
                                    MistPainter::Parts parts) {
    m_painter.paint(painter, m_frame, look, size, parts);
}

KeltoParticleStage::BlurredLayer KeltoParticleStage::drawBlurred(const MistFrame& frame, const MistPainter::Look& look,
                                                                 double blur, QSizeF size) {
    // Drawn at a resolution where a one-pixel blur does the work, to be
    // scaled back; only over what the frame paints and the blur's reach,
    // on the reduced grid so the result does not shift. The fog is not
    // in it (drawn apart, as it is).
    BlurredLayer out;
    const double factor = reductionFor(blur);
    out.factor = factor;
    const double reach = 3 * blur + factor;
    const QRectF painted =
        frame.extent(false).adjusted(-reach, -reach, reach, reach).intersected(QRectF(QPointF(0, 0), size));
    if (painted.isEmpty()) return out;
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
        m_painter.paint(layerPainter, frame, look, size, MistPainter::Parts::allButFog);
    }
    blur::gaussian(layer, blur / factor, m_layer.scratch);
    out.corner = corner;
    out.reduced = reduced;
    return out;
}

void KeltoParticleStage::paintEvent(QPaintEvent*) {
    std::unique_ptr<Ahead> ahead = takeAhead();
    const MistFrameInput input = frameInput();
    const MistPainter::Look look = lookNow();
    const QSizeF area(size());
    const bool blurred = m_blur >= 0.5;  // below half a pixel a box blur shows nothing
    QPainter painter(this);
    m_lastTarget = MistPainter::targetOf(painter, area);
    painter.translate(m_offset);
    const bool drawn =
        ahead && sameInput(ahead->input, input) && ahead->look == look && ahead->blur == m_blur &&
        (blurred ? !ahead->target : ahead->target && *ahead->target == MistPainter::targetOf(painter, area));
    if (drawn) {
        std::swap(m_frame, ahead->frame);
        ++m_framesAhead;
    } else {
        m_frame.compute(sharedField(), input);
    }
    BlurredLayer drawnLayer;
    if (ahead) {
        drawnLayer = {ahead->corner, ahead->factor, ahead->reduced};
        m_spare = std::move(ahead);
    }
    ++m_frames;
    m_dirty = false;
    if (!m_frame.visible) return;
    if (!blurred) {
        m_painter.paint(painter, m_frame, look, area, MistPainter::Parts::all, drawn);
        return;
    }
    // The fog is a faint gradient many times wider than the blur: blurred
    // it looks the same, so it is drawn as it is and the layer holds only
    // what the blur changes.
    paintFrame(painter, area, look, MistPainter::Parts::fog);
    const BlurredLayer layer = drawn ? drawnLayer : drawBlurred(m_frame, look, m_blur, area);
    if (layer.reduced.isEmpty()) return;
    const QImage view(m_layer.image.constBits(), layer.reduced.width(), layer.reduced.height(),
                      m_layer.image.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    blur::drawEnlarged(painter, view, layer.corner, layer.factor);
}

}  // namespace kelto
