#pragma once

// The surface every notice shares: a tone icon, a title, a message, an
// optional row of actions and a close button, edged in the tone's accent.

#include <QWidget>

#include <functional>

#include "app/ui/service_notice.h"

namespace kelto {

class KeltoTextBlock;
class SidebarGlyphButton;

class KeltoNoticeSurface : public QWidget {
    Q_OBJECT
public:
    KeltoNoticeSurface(const QString& title, const QString& message, KeltoNoticeTone tone,
                       std::function<void()> onClose, QList<QWidget*> actions = {}, QWidget* parent = nullptr);

    // info: deep sky; warning: #946A14 / #E3B765; danger: #C0402C / #FF9080 (light / dark paper).
    static QColor accentColor(KeltoNoticeTone tone);
    KeltoNoticeTone tone() const { return m_tone; }
    KeltoTextBlock* titleText() const { return m_title; }
    KeltoTextBlock* messageText() const { return m_message; }
    SidebarGlyphButton* closeButton() const { return m_close; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return QSize(420, heightForWidth(420)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int width);

    KeltoNoticeTone m_tone;
    KeltoTextBlock* m_title;
    KeltoTextBlock* m_message;
    SidebarGlyphButton* m_close;
    QList<QWidget*> m_actions;
};

}  // namespace kelto
