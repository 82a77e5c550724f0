#pragma once

// The quota notice at the foot of both sidebars: a soft card edged in the
// warning or danger colour with the title, the message, the next reset and
// a close button.

#include <QWidget>

#include <functional>

#include "app/workbench/account_usage.h"

namespace kelto {

class KeltoTextBlock;
class SidebarGlyphButton;

class SidebarQuotaNotice : public QWidget {
    Q_OBJECT
public:
    SidebarQuotaNotice(const QuotaSidebarNoticeData& notice, std::function<void()> onDismiss,
                       QWidget* parent = nullptr);

    const QuotaSidebarNoticeData& notice() const { return m_notice; }
    QColor accent() const;
    QStringList texts() const;
    SidebarGlyphButton* closeButton() const { return m_close; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return QSize(240, heightForWidth(240)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QuotaSidebarNoticeData m_notice;
    KeltoTextBlock* m_title;
    KeltoTextBlock* m_message;
    KeltoTextBlock* m_reset;
    SidebarGlyphButton* m_close;
};

}  // namespace kelto
