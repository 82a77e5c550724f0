#pragma once

// What an empty conversation shows: the brand mark and the slogan side by
// side, centred. The slogan is 21 px in the compact layout, else 28; the
// mark is 1.9 times that, lifted by 3.1 % of its size, 25.5 % of its size
// away from the slogan.

#include <QWidget>

namespace kelto {

class KeltoBrandMark;
class KeltoTextBlock;

class EmptyChatGuide : public QWidget {
    Q_OBJECT
public:
    // `compact` is the narrow shell layout (smaller slogan, less padding).
    explicit EmptyChatGuide(bool compact = false, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    QString slogan() const;
    int fontSize() const { return m_compact ? 21 : 28; }
    double markSize() const { return fontSize() * 1.9; }
    double gap() const { return markSize() * 0.255; }
    int horizontalPadding() const { return m_compact ? 24 : 48; }
    KeltoBrandMark* mark() const { return m_mark; }
    KeltoTextBlock* sloganText() const { return m_slogan; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    bool m_compact;
    KeltoBrandMark* m_mark;
    KeltoTextBlock* m_slogan;
};

}  // namespace kelto
