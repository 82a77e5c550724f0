#pragma once

// Whether a running step runs beside others or in turn: an icon and
// "Parallel" / "并行" or "Serial" / "串行", with a tooltip that says so.

#include <QWidget>

#include "app/ui/icon_glyph.h"

namespace kelto {

class ExecutionModeBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr double kIconSize = 13;
    static constexpr int kGap = 4;

    explicit ExecutionModeBadge(const QString& mode, QWidget* parent = nullptr);

    void setMode(const QString& mode);
    bool isParallel() const { return m_parallel; }
    QString word() const;
    QString tooltip() const;
    IconGlyph icon() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_parallel = false;
};

}  // namespace kelto
