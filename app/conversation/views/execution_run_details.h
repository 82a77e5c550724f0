#pragma once

// The notes and the usage line under a finished run, one selectable line
// each, 12 px on 20 in inkDim.

#include <QWidget>

#include "app/runtime/execution_timeline.h"

namespace kelto {

class ExecutionRunDetails : public QWidget {
    Q_OBJECT
public:
    explicit ExecutionRunDetails(const ExecutionTimeline& timeline, QWidget* parent = nullptr);

    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
};

}  // namespace kelto
