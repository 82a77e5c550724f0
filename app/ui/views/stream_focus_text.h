#pragma once

// A text whose newly arrived parts come into focus: each piece starts faint
// and blurred and sharpens to full ink over 750 ms while the text already
// there stays still. Only lines holding a focusing piece repaint, each piece
// painted from a small blurred image of its own glyphs.

#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/stream_focus_piece_images.h"
#include "app/ui/stream_focus_tracker.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/clock.h"

namespace kelto {

class StreamFocusText : public QWidget {
    Q_OBJECT
public:
    // Without a colour the text takes the widget's WindowText.
    StreamFocusText(const QString& text, KeltoTextStyle style, bool active, std::function<QColor()> color = nullptr,
                    QWidget* parent = nullptr);

    void setText(const QString& text);
    void setActive(bool active);
    QString text() const { return m_text; }
    bool isActive() const { return m_active; }

    const StreamFocusTracker& tracker() const { return m_tracker; }
    bool isTicking() const { return m_ticks.isActive(); }
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Paragraph {
        std::unique_ptr<QTextLayout> layout;
        qsizetype offset = 0;  // code units into the whole text
        double top = 0;
    };
    void sync();
    void onFrame(qint64 nowMicros);
    void updateFocusingLines();
    const std::vector<Paragraph>& paragraphsAt(double width) const;
    double lineHeight() const;

    QString m_text;
    KeltoTextStyle m_style;
    bool m_active = false;
    std::function<QColor()> m_color;
    StreamFocusTracker m_tracker;
    mutable StreamFocusPieceImages m_images;
    qint64 m_now = 0;
    Timer m_ticks;
    mutable std::vector<Paragraph> m_paragraphs;
    mutable std::optional<double> m_lastLineTop;  // none without lines
    mutable std::optional<double> m_width;
};

}  // namespace kelto
