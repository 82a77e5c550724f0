#pragma once

// The plan usage of the account's billing snapshot.

#include <QList>
#include <QString>

#include <optional>

namespace kelto {

struct PlanUsageWindow {
    QString label;
    qint64 used = 0;
    qint64 limit = 0;
    QString resetsAt;  // as the billing snapshot gives it

    // used ÷ limit in 0..1; 0 without a positive limit.
    double progress() const;
    int percent() const;

    friend bool operator==(const PlanUsageWindow&, const PlanUsageWindow&) = default;
};

// Never without a window: `create` refuses an empty list.
class PlanUsage {
public:
    static std::optional<PlanUsage> create(const QString& planLabel, const QList<PlanUsageWindow>& windows);

    const QString& planLabel() const { return m_planLabel; }
    const QList<PlanUsageWindow>& windows() const { return m_windows; }

    friend bool operator==(const PlanUsage&, const PlanUsage&) = default;

private:
    PlanUsage(QString planLabel, QList<PlanUsageWindow> windows)
        : m_planLabel(std::move(planLabel)), m_windows(std::move(windows)) {}
    QString m_planLabel;
    QList<PlanUsageWindow> m_windows;
};

}  // namespace kelto
