#pragma once

// The running process line's text, revealed a few runes at a time on a 26 ms
// tick so that a streamed line grows smoothly instead of in jumps.

#include <QColor>
#include <QWidget>

#include "app/ui/views/kelto_text_block.h"
#include "engine/clock.h"

namespace kelto {

class ChunkWaveText : public QWidget {
    Q_OBJECT
public:
    // 12 px, weight 300, line height 1.3 in the theme's text families.
    static KeltoTextStyle textStyle() { return KeltoTextStyle{12, 300, 1.3}; }

    explicit ChunkWaveText(const QString& text, QColor color, QWidget* parent = nullptr);

    // A text that continues what is shown keeps the reveal going; any other
    // restarts it from nothing.
    void setText(const QString& text);
    void setColor(QColor color);

    QString text() const { return m_text; }
    QString shownText() const { return m_shown.text(); }
    qsizetype revealedRunes() const { return m_revealed; }
    bool isRevealing() const { return m_timer.isActive(); }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void scheduleReveal();
    void tick();
    void showAll();
    void setShown(qsizetype runes);

    QString m_text;
    qsizetype m_textRunes = 0;
    qsizetype m_revealed = 0;
    KeltoTextLayout m_shown;
    QColor m_color;
    Timer m_timer;
};

}  // namespace kelto
