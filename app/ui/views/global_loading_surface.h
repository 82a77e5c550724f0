#pragma once

// Covers the conversation while it is being prepared: a veil in the page
// colour with the loading mark at its centre (or the failure and a retry
// button). Once the conversation is ready the veil opens over 1.1 s while
// the content settles from a lowered, shrunk and blurred state.
//
// Qt cannot blur a live widget tree, so while the veil leaves the content is
// drawn from a capture taken on the event-loop turn after the leave starts;
// the live content returns once revealed (or stays, unblurred, when no
// capture could be taken). Until then it is inert: hidden while a capture
// stands in for it, otherwise shown but disabled.

#include "app/ui/views/blurred_sample.h"
#include "app/ui/views/conversation_reveal_painter.h"

#include <QFuture>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kelto {

class KeltoAnimationController;
class KeltoLoadingMark;
class KeltoTextAction;

class GlobalLoadingSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeaveMs = 1100;
    // Captures are at most this long on their longest side.
    static constexpr int kSampleLongestSide = 1600;

    // Takes `child`, the content it covers, and fills itself with it.
    GlobalLoadingSurface(QWidget* child, bool ready, bool preparing, QWidget* parent = nullptr);
    ~GlobalLoadingSurface() override;

    // Only a change of ready starts or resets the reveal.
    void setReady(bool ready);
    void setPreparing(bool preparing);
    void setErrorMessage(std::optional<QString> message);
    void setRetryAction(std::function<void()> retry);

    QWidget* content() const { return m_child; }
    KeltoAnimationController* leave() const { return m_leave; }
    bool isCovering() const;
    // Content that takes no pointer, focus or accessibility.
    bool isInert() const { return !m_ready || isCovering(); }
    QPointF shift() const { return m_shift; }
    bool hasSample() const { return bool(m_sample); }
    std::shared_ptr<const BlurredSample> sample() const { return m_sample; }
    int samplesTaken() const { return m_samplesTaken; }
    // Ghosts painted from what was made ahead (tests).
    int ghostsDrawnAhead() const { return m_painter->ghostsDrawnAhead(); }
    // The text the live region reads.
    QString liveText() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class GlobalLoadingCover;

    void onReadyChanged();
    void onAppearanceChanged();
    void capture(int generation);
    // The capture's size for the content as it is now.
    QSize captureSize() const;
    // What the leave's first frames draw into, made ahead on workers: the
    // capture's cleared image and the blurred mark's layer.
    void prepareLeave();
    void dropSample();
    void setShift(QPointF shift);
    void refresh();
    void layOut();
    // 1 − ease(leave) while covering with motion, else 0.
    double settle() const;
    // How blurred the settling content is drawn.
    double sampleBlur() const;
    // How far the settling content (and its ghost) is moved.
    QPointF settleShift() const;
    // What the veil paints now.
    ConversationRevealPainter::Inputs revealInputs() const;
    void watchWindow();

    QPointer<QWidget> m_child;
    bool m_ready;
    bool m_preparing;
    std::optional<QString> m_error;
    std::function<void()> m_retry;
    KeltoAnimationController* m_leave;
    std::shared_ptr<BlurredSample> m_sample;
    bool m_capturePending = false;
    // A cleared image for the next capture, made on a worker while the veil
    // covers: a fresh one cost the capture's frame up to 20 ms.
    QFuture<QImage> m_captureBuffer;
    QSize m_captureBufferSize;
    int m_generation = 0;
    int m_samplesTaken = 0;
    QPointF m_shift;
    std::unique_ptr<ConversationRevealPainter> m_painter;
    QWidget* m_cover = nullptr;
    KeltoLoadingMark* m_mark = nullptr;
    QWidget* m_errorBox = nullptr;
    QWidget* m_errorText = nullptr;
    KeltoTextAction* m_retryButton = nullptr;
    QWidget* m_live = nullptr;
    QPointer<QWidget> m_watched;
};

}  // namespace kelto
