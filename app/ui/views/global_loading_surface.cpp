/*
 * Covers a child widget while a conversation is prepared, then reveals it. One animation value,
 * `m_leave`, runs from 0 (covered) to 1 (revealed) and drives the veil, the mark and the settling
 * of the content. Becoming ready starts that animation and queues a capture of the child, whose
 * image stands in for the live widget until the leave completes. State changes end in `refresh()`,
 * which works out afresh what is visible, while `m_generation` makes a queued capture from an
 * earlier state give up.
 */
#include "app/ui/views/global_loading_surface.h"

#include "app/ui/conversation_reveal.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/conversation_reveal_painter.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_loading_mark.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

const QString kPreparing = QStringLiteral("正在准备会话");

// The failure, centred and wrapped.
class CentredText : public QWidget {
public:
    explicit CentredText(QWidget* parent) : QWidget(parent), m_layout(QString(), KeltoTextStyle{13, 400, 1.5}) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setText(const QString& text) {
        m_layout.setText(text);
        setAccessibleName(text);
        // A new text may wrap to another height at the same width, so the column has to ask again.
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(std::ceil(m_layout.heightFor(w))); }
    QSize sizeHint() const override {
        // Text up to the cap asks for its own width rounded up plus one: a natural width of 100.2
        // gives 102. Longer text stops at 420 and gets the height of its wrapped form.
        const int w = std::min(420, int(std::ceil(m_layout.naturalWidth())) + 1);
        return {w, heightForWidth(w)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_layout.paint(painter, QRectF(rect()), KeltoColors::inkMuted(), Qt::AlignHCenter);
    }

private:
    KeltoTextLayout m_layout;
};

}  // namespace

// Draws what the veil leaves to see: the captured content, settling, and
// the veil itself; takes the pointer while the surface covers.
class GlobalLoadingCover : public QWidget {
public:
    explicit GlobalLoadingCover(GlobalLoadingSurface* surface) : QWidget(surface), m_surface(surface) {
        setObjectName(QStringLiteral("global-particle-loading"));
        // Without tracking, moves would arrive only while a button is held, and the content would
        // not follow a hovering pointer.
        setMouseTracking(true);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        GlobalLoadingSurface& s = *m_surface;
        const QSizeF area(size());
        const double t = s.m_leave->value();
        const bool reduce = desktopappearance::reduceMotion();
        const bool contrast = desktopappearance::highContrast();
        const double k = s.settle();
        const QPointF translation = s.settleShift();
        QPainter painter(this);
        // The content as it settles, seen only where the veil opens; none
        // of it shows while the veil is shut (the capture's own frame),
        // and that frame does not wait for the blurred copies.
        const QPainterPath open =
            s.m_sample ? ConversationRevealPainter::openArea(area, t, contrast || reduce) : QPainterPath();
        if (!open.isEmpty()) {
            painter.save();
            painter.setClipPath(open);
            const QPointF centre(area.width() / 2, area.height() / 2);
            // Scales about the centre, not the corner. At k = 1 the content is drawn at 0.965 of
            // its size and 0.76 opacity; at k = 0 size, place and opacity are plain, so the live
            // child can take over without a jump.
            painter.translate(translation + centre);
            painter.scale(1 - 0.035 * k, 1 - 0.035 * k);
            painter.translate(-centre);
            s.m_sample->draw(painter, QRectF(QPointF(0, 0), area), s.sampleBlur(), 1 - 0.24 * k);
            painter.restore();
        }
        s.m_painter->setInputs(s.revealInputs());
        s.m_painter->paint(painter, area);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (desktopappearance::reduceMotion() || width() <= 0 || height() <= 0) return;
        const QPointF p = event->position();
        // Maps the pointer to -1…1 from the centre, then to at most 4 px across and 3 px down: x =
        // 600 in a width of 800 gives 0.5, so 2 px. The clamp matters during a drag, when
        // positions can lie outside the widget.
        m_surface->setShift(QPointF(std::clamp(2 * p.x() / width() - 1, -1.0, 1.0) * 4,
                                    std::clamp(2 * p.y() / height() - 1, -1.0, 1.0) * 3));
    }
    void leaveEvent(QEvent*) override { m_surface->setShift(QPointF()); }
    // An opaque hit area: nothing beneath takes the pointer.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    GlobalLoadingSurface* m_surface;
};

GlobalLoadingSurface::GlobalLoadingSurface(QWidget* child, bool ready, bool preparing, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_ready(ready),
      m_preparing(preparing),
      m_leave(new KeltoAnimationController(kLeaveMs, ready ? 1.0 : 0.0, this)),
      m_painter(std::make_unique<ConversationRevealPainter>()) {
    if (child) child->setParent(this);
    connect(m_leave, &KeltoAnimationController::valueChanged, this, [this] { refresh(); });
    connect(m_leave, &KeltoAnimationController::statusChanged, this, [this](KeltoAnimationController::Status status) {
        if (status != KeltoAnimationController::Status::completed) return;
        dropSample();
        m_shift = QPointF();
        refresh();
    });
    m_cover = new GlobalLoadingCover(this);
    m_mark = new KeltoLoadingMark(desktopappearance::reduceMotion(), false, m_leave, this);
    m_errorBox = new QWidget(this);
    auto* column = new QVBoxLayout(m_errorBox);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(12);
    column->addStretch();
    auto* text = new CentredText(m_errorBox);
    m_errorText = text;
    column->addWidget(text);
    // Reads `m_retry` at the press, so an action set or replaced later is the one that runs; with
    // none set the press does nothing.
    m_retryButton = new KeltoTextAction(QStringLiteral("重试"), [this] {
        if (m_retry) m_retry();
    });
    m_retryButton->setParent(m_errorBox);
    column->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    column->addStretch();
    // Exists only to carry the accessible name that `refresh()` keeps up to date, hence one pixel,
    // no focus and no pointer.
    m_live = new QWidget(this);
    m_live->setObjectName(QStringLiteral("global-loading-live-region"));
    m_live->setFocusPolicy(Qt::NoFocus);
    m_live->setFixedSize(1, 1);
    m_live->setAttribute(Qt::WA_TransparentForMouseEvents);
    layOut();
    refresh();
    prepareLeave();
}

GlobalLoadingSurface::~GlobalLoadingSurface() {
    ++m_generation;
    m_sample.reset();
}

// An error covers even when nothing is being prepared, but neither covers once the leave has
// reached 1.
bool GlobalLoadingSurface::isCovering() const { return (m_preparing || m_error.has_value()) && m_leave->value() < 1; }

QString GlobalLoadingSurface::liveText() const { return m_error.value_or(kPreparing); }

// How far the content still is from rest. Shift, blur, scale and opacity all derive from it, so
// returning 0 under reduced motion stills them together.
double GlobalLoadingSurface::settle() const {
    if (!isCovering() || desktopappearance::reduceMotion()) return 0;
    return 1 - conversationEase(m_leave->value());
}

double GlobalLoadingSurface::sampleBlur() const { return desktopappearance::highContrast() ? 0.0 : 8 * settle(); }

// The content starts 10 px low and moves against the pointer, both fading with k. A shift of (4,
// 3) at k = 1 gives (-2.4, 8.2).
QPointF GlobalLoadingSurface::settleShift() const {
    const double k = settle();
    return {-0.6 * m_shift.x() * k, (10 - 0.6 * m_shift.y()) * k};
}

// Both the drawing ahead and the paint take their inputs from here, which lets the ghost made
// ahead match. High contrast withholds the sample from the painter only; the cover still draws it,
// unblurred.
ConversationRevealPainter::Inputs GlobalLoadingSurface::revealInputs() const {
    const bool contrast = desktopappearance::highContrast();
    ConversationRevealPainter::Inputs inputs;
    inputs.progress = m_leave->value();
    inputs.scrim = KeltoColors::paperSoft();
    inputs.ink = KeltoColors::ink();
    inputs.plain = contrast || desktopappearance::reduceMotion();
    if (!contrast) inputs.sample = m_sample;
    inputs.shift = settleShift();
    return inputs;
}

// Keeps the filter on one window at a time, moving it when the surface lands in another. A surface
// that is its own window gets no filter, so nothing is made ahead for it.
void GlobalLoadingSurface::watchWindow() {
    QWidget* top = window();
    if (top == m_watched) return;
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = top;
    if (top && top != this) top->installEventFilter(this);
}

bool GlobalLoadingSurface::eventFilter(QObject* watched, QEvent* event) {
    // All of a frame's changes are in once its window is about to paint:
    // the sample's cross-fade and the ghost are made meanwhile, while what
    // lies beneath paints.
    if (watched == m_watched && event->type() == QEvent::UpdateRequest && m_cover->isVisible() && m_sample) {
        // Blur and opacity must be the same expressions the cover's paint uses, or the mix
        // prepared is not the one drawn. At 0 the veil is shut and no mix is needed.
        if (m_leave->value() > 0) m_sample->prepareMix(sampleBlur(), 1 - 0.24 * settle());
        m_painter->setInputs(revealInputs());
        m_painter->drawAhead(QSizeF(m_cover->size()));
    }
    return QWidget::eventFilter(watched, event);
}

void GlobalLoadingSurface::setReady(bool ready) {
    if (ready == m_ready) return;
    m_ready = ready;
    onReadyChanged();
}

void GlobalLoadingSurface::setPreparing(bool preparing) {
    if (preparing == m_preparing) return;
    m_preparing = preparing;
    refresh();
    prepareLeave();
}

void GlobalLoadingSurface::setErrorMessage(std::optional<QString> message) {
    if (message == m_error) return;
    m_error = std::move(message);
    refresh();
}

void GlobalLoadingSurface::setRetryAction(std::function<void()> retry) { m_retry = std::move(retry); }

// Turning unready covers again at once. Turning ready animates only if the surface was preparing
// and motion is allowed; otherwise it jumps to the end. The generation moves first, so a capture
// queued by an earlier change returns without effect.
void GlobalLoadingSurface::onReadyChanged() {
    ++m_generation;
    dropSample();
    if (!m_ready) {
        m_leave->setValue(0);
        prepareLeave();
    } else if (m_preparing && !desktopappearance::reduceMotion()) {
        m_leave->forward();
        // The capture waits for this turn's changes to be laid out.
        const int generation = m_generation;
        // Set before the closing `refresh()`, which then already counts the capture as standing in
        // for the live child.
        m_capturePending = true;
        QMetaObject::invokeMethod(
            this, [this, generation] { capture(generation); }, Qt::QueuedConnection);
    } else {
        m_leave->setValue(1);
    }
    refresh();
}

// Acts only when reduced motion is on: it cancels any capture and, if ready, ends a running leave
// at once. An unready surface stays covered.
void GlobalLoadingSurface::onAppearanceChanged() {
    if (!desktopappearance::reduceMotion()) return;
    ++m_generation;
    dropSample();
    m_shift = QPointF();
    if (m_ready) m_leave->setValue(1);
    refresh();
}

void GlobalLoadingSurface::capture(int generation) {
    if (generation != m_generation) return;  // a later change owns the capture
    m_capturePending = false;
    const bool unwanted = m_leave->isCompleted() || desktopappearance::reduceMotion();
    if (unwanted || !m_child || m_child->width() <= 0 || m_child->height() <= 0) {
        // The pending flag is now clear without a sample, so this lets the live content show under
        // the veil.
        refresh();
        return;
    }
    // The mark's frame is drawn on a worker meanwhile.
    m_mark->drawAhead();
    // Shrinks but never enlarges: a child whose longer side is twice the limit gives 0.5. It must
    // agree with the ratio in `captureSize()`, or the child would not fill the image.
    const double ratio = std::min(1.0, double(kSampleLongestSide) / std::max(m_child->width(), m_child->height()));
    const QSize size = captureSize();
    QImage image;
    // `result()` waits if the worker is still filling the image. A buffer for another size is
    // passed over.
    if (m_captureBuffer.isValid() && m_captureBufferSize == size) image = m_captureBuffer.result();
    // The future shares the image's pixels; letting go of it first spares the painter a deep copy.
    m_captureBuffer = {};
    if (image.isNull()) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    {
        QPainter painter(&image);
        painter.scale(ratio, ratio);
        // Renders a hidden child too; its own background included.
        m_child->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Rendering runs the child's own code, which may have changed this surface's state meanwhile,
    // so the checks are repeated before the image is kept.
    if (generation != m_generation || m_leave->isCompleted()) {
        refresh();
        return;
    }
    m_sample = std::make_shared<BlurredSample>(std::move(image), ratio);
    // Every copy the reveal will draw, begun now rather than in its frames.
    if (!desktopappearance::highContrast()) m_sample->prepare();
    ++m_samplesTaken;
    refresh();
}

// Empty without a child of some size. Otherwise each side is at least 1: a height of 1 at ratio
// 0.25 rounds to 0 and is raised to 1.
QSize GlobalLoadingSurface::captureSize() const {
    if (!m_child || m_child->width() <= 0 || m_child->height() <= 0) return {};
    const double ratio = std::min(1.0, double(kSampleLongestSide) / std::max(m_child->width(), m_child->height()));
    return {std::max(1, int(std::round(m_child->width() * ratio))),
            std::max(1, int(std::round(m_child->height() * ratio)))};
}

// Does the costly preparation while still waiting, so the capture finds a cleared image at hand.
// Calling it repeatedly is cheap, as a buffer of the right size is kept.
void GlobalLoadingSurface::prepareLeave() {
    const QSize size = captureSize();
    if (m_ready || !m_preparing || size.isEmpty() || desktopappearance::reduceMotion()) return;
    if (!desktopappearance::highContrast()) m_mark->prepareBlur();
    if (m_captureBuffer.isValid() && m_captureBufferSize == size) return;
    m_captureBufferSize = size;
    // The task captures only the size, so it touches nothing of the surface and may outlast it.
    m_captureBuffer = QtConcurrent::run([size] {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    });
}

// Clearing the flag does not withdraw a queued `capture()`; that is stopped by a changed
// generation or a completed leave.
void GlobalLoadingSurface::dropSample() {
    m_sample.reset();
    m_capturePending = false;
}

void GlobalLoadingSurface::setShift(QPointF shift) {
    // A null shift passes even when uncovered, so the pointer leaving can still reset it.
    if (!isCovering() && !shift.isNull()) return;
    if (shift == m_shift) return;
    m_shift = shift;
    refresh();
}

void GlobalLoadingSurface::refresh() {
    const bool covering = isCovering();
    const bool inert = isInert();
    const bool reduce = desktopappearance::reduceMotion();
    const bool contrast = desktopappearance::highContrast();
    if (m_child) {
        // A capture (or one on its way) stands in for the content while
        // the veil covers; without one the live content shows, inert.
        const bool standIn = m_sample || m_capturePending;
        m_child->setVisible(!inert || (m_ready && covering && !standIn));
        m_child->setEnabled(!inert);
    }
    m_cover->setVisible(covering);
    const bool error = m_error.has_value();
    m_mark->setVisible(covering && !error);
    if (covering && !error) {
        const double e = conversationEase(m_leave->value());
        m_mark->setBlur(m_leave->value() > 0 && !reduce && !contrast ? 5.5 * e : 0);
        // The mark moves with the pointer while the content moves against it, and both come to
        // rest as the leave ends.
        m_mark->setPaintOffset(m_shift * settle());
    }
    m_errorBox->setVisible(covering && error);
    if (error) static_cast<CentredText*>(m_errorText)->setText(*m_error);
    const QString live = liveText();
    // This runs on every animation step; without the comparison assistive tools would be told of
    // the same text each time.
    if (m_live->accessibleName() != live) {
        m_live->setAccessibleName(live);
        QAccessibleEvent changed(m_live, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    m_live->setVisible(covering);
    if (covering) m_cover->update();
}

void GlobalLoadingSurface::layOut() {
    const QRect all = rect();
    if (m_child) m_child->setGeometry(all);
    m_cover->setGeometry(all);
    m_mark->setGeometry(all);
    m_errorBox->setGeometry(all);
    // The order matters: the cover takes presses, so the error box must end above it for the retry
    // action to be reachable.
    m_cover->raise();
    m_mark->raise();
    m_errorBox->raise();
}

void GlobalLoadingSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
    // A buffer prepared for the old size no longer fits the capture.
    prepareLeave();
}

bool GlobalLoadingSurface::event(QEvent* event) {
    if (event->type() == KeltoAppearanceScope::changeEventType()) onAppearanceChanged();
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) watchWindow();
    return QWidget::event(event);
}

}  // namespace kelto
