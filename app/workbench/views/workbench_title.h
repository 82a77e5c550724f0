#pragma once

// The title bar's title: an optional glyph, the text (one line, cut with
// an ellipsis) and an optional trailing widget. The glyph and the text
// let the pointer through, so dragging on them moves the window.

#include <QWidget>

#include <optional>

#include "app/ui/icon_glyph.h"

namespace kelto {

class WorkbenchTitle : public QWidget {
    Q_OBJECT
public:
    // Takes `trailing`.
    WorkbenchTitle(const QString& text, std::optional<IconGlyph> glyph = std::nullopt, QWidget* trailing = nullptr,
                   QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QString shownText() const { return m_shown; }
    QWidget* trailing() const { return m_trailing; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    double textRoom() const;

    QString m_text;
    std::optional<IconGlyph> m_glyph;
    QWidget* m_trailing;
    mutable QString m_shown;
};

}  // namespace kelto
