#pragma once

// A soft shadow under a rounded surface. Children cannot paint outside their
// parent, so the shadow is a sibling stacked just below its target, larger
// by the blur's reach, following the target's geometry and visibility.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kelto {

struct ShadowSpec {
    QColor color;
    QPointF offset;
    double blurRadius = 0;  // as a box shadow gives it; sigma = 0.57735 × r + 0.5
    double cornerRadius = 0;
};

class KeltoDropShadow : public QWidget {
    Q_OBJECT
public:
    // Puts a shadow under `target` (in `target`'s parent). The spec is read
    // through `spec` on every paint, so palette switches reach it.
    static KeltoDropShadow* under(QWidget* target, std::function<ShadowSpec()> spec);

    static double sigmaFor(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
    // The blurred alpha mask of a rounded rectangle of `size`, with a margin
    // of three sigma on every side; cached.
    static QImage mask(QSize size, double cornerRadius, double sigma);
    // The same mask blurred whole, as `mask` must match it.
    static QImage directMask(QSize size, double cornerRadius, double sigma);

    // Places the shadow again from the target and the spec, for owners
    // whose spec changes its offset or blur.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KeltoDropShadow(QWidget* target, std::function<ShadowSpec()> spec);

    QPointer<QWidget> m_target;
    std::function<ShadowSpec()> m_spec;
    QPointer<QObject> m_watched;
    QString m_tintedKey;
    QImage m_tinted;
};

}  // namespace kelto
