#pragma once

// One reasoning summary inside a process group: the thinking icon and
// "Thought" / "已思考" ("Thinking" / "思考中" while live), and under it the
// reasoning itself, selectable, indented 20.

#include <QWidget>

#include "app/runtime/execution_timeline.h"

namespace kelto {

class KeltoTextBlock;
class SelectableProcessText;

class ProcessThoughtItem : public QWidget {
    Q_OBJECT
public:
    ProcessThoughtItem(const ExecutionEntry& entry, bool live, QWidget* parent = nullptr);

    void setEntry(const ExecutionEntry& entry, bool live);
    QString label() const;
    // Null when the detail is blank.
    SelectableProcessText* detail() const { return m_detail; }

private:
    bool m_live;
    KeltoTextBlock* m_label;
    SelectableProcessText* m_detail = nullptr;
};

}  // namespace kelto
