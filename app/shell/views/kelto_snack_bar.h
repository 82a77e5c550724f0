#pragma once

// The shell's short notices: one line at the foot of the window for a few
// seconds, on a pass-through route of the overlay (it takes no input and
// never holds the browser input gate).

#include <QString>
#include <QWidget>

namespace kelto {

class KeltoRouteOverlay;
class KeltoOverlayRoute;

class KeltoSnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBottomMargin = 24;
    static constexpr int kMaxWidth = 560;

    explicit KeltoSnackBar(QString text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

    // Shows `text` on `overlay` for `durationMs` of the injectable clock;
    // the route it pushed (removed when the time is up).
    static KeltoOverlayRoute* show(KeltoRouteOverlay* overlay, const QString& text, qint64 durationMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

}  // namespace kelto
