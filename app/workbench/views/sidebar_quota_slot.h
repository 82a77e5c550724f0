#pragma once

// Where a sidebar shows its quota notice: made from the billing snapshot,
// faded in and out over 180 ms, and hidden while its key is the one the
// user closed. The sidebar keeps the closed key.

#include <QWidget>

#include <optional>

#include "app/workbench/account_usage.h"
#include "engine/clock.h"

namespace kelto {

class SidebarQuotaNotice;

class SidebarQuotaSlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 180;

    explicit SidebarQuotaSlot(QWidget* parent = nullptr);
    void setBilling(const std::optional<KeltoBillingSnapshot>& billing);
    // The notice shown (or fading in), null when none.
    SidebarQuotaNotice* notice() const;
    const std::optional<QString>& dismissedKey() const { return m_dismissed; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return QSize(240, heightForWidth(240)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(std::optional<QuotaSidebarNoticeData> notice);
    void fade(QWidget* widget, bool in);

    std::optional<KeltoBillingSnapshot> m_billing;
    std::optional<QString> m_dismissed;
    std::optional<QString> m_shownKey;
    SidebarQuotaNotice* m_current = nullptr;
};

}  // namespace kelto
