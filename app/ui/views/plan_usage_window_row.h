#pragma once

// One usage window of the account's plan: its label, when it resets and
// how much of it is used, over a one-segment bar.

#include <QWidget>

#include "app/ui/context_usage_figures.h"
#include "app/ui/plan_usage.h"

namespace kelto {

class UsageBar;

class PlanUsageWindowRow : public QWidget {
    Q_OBJECT
public:
    explicit PlanUsageWindowRow(PlanUsageWindow window, QWidget* parent = nullptr);

    const PlanUsageWindow& window() const { return m_window; }
    bool isDanger() const;
    QString resetText() const;
    QString percentText() const;
    QColor percentColor() const;
    UsageBar* bar() const { return m_bar; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<UsageSegment> barSegments() const;

    PlanUsageWindow m_window;
    UsageBar* m_bar;
};

}  // namespace kelto
