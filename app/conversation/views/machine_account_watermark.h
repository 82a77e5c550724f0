#pragma once

// The blind watermark over the conversation workspace: a faint stroke
// lattice carrying the machine account label. It follows its parent's size,
// takes no pointer input, and blits only the exposed part of a cached
// lattice image, since it repaints whenever what lies beneath it does.

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/conversation/watermark_lattice.h"

namespace kelto {

class MachineAccountWatermark : public QWidget {
    Q_OBJECT
public:
    explicit MachineAccountWatermark(const QString& label, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    void setLabel(const QString& label);

    // inkFaint of the active palette at 0.018 and 0.012.
    static QColor strokeColor();
    static QColor dotColor();

    // Tests and pictures: draw at other opacities (e.g. 1.0 to read it back).
    void setAlphasForTesting(double stroke, double dot);
    int latticeBuilds() const { return m_cache.builds(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followParent();

    QString m_label;
    WatermarkLatticeCache m_cache;
    double m_strokeAlpha = 0.018;
    double m_dotAlpha = 0.012;
};

}  // namespace kelto
