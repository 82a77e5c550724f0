#pragma once

// The live trace of a running turn in the message list: a header with
// "正在思考" while thinking is active, else "正在处理", and the pulse of a
// live run, over the process lines of its trace in a list at most 152 px
// high that keeps its end in view.

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

#include "app/conversation/process_stream_entry.h"
#include "app/ui/runtime_trace_item.h"

class QScrollArea;
class QVBoxLayout;

namespace kelto {

class KeltoTextBlock;
class ProcessPulseDot;
class ProcessStreamLine;

class RuntimeTracePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxListHeight = 152;

    struct Inputs {
        QList<RuntimeTraceItem> trace;
        QList<ProcessStreamEntry> entries;
        bool thinkingActive = false;
        std::optional<QDateTime> thinkingStartedAt;
    };

    explicit RuntimeTracePanel(Inputs inputs, QWidget* parent = nullptr);

    // The list hands a streaming turn's new trace to the same panel.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    QString title() const;
    // What the panel shows: visibleProcessEntriesFor of the inputs.
    const QList<ProcessStreamEntry>& visibleEntries() const { return m_visible; }
    QList<ProcessStreamLine*> lines() const { return m_lines; }
    QScrollArea* list() const { return m_list; }

private:
    void refresh();

    Inputs m_inputs;
    QList<ProcessStreamEntry> m_visible;
    KeltoTextBlock* m_title;
    ProcessPulseDot* m_pulse;
    QScrollArea* m_list;
    QWidget* m_listBody;
    QVBoxLayout* m_listColumn;
    QList<ProcessStreamLine*> m_lines;
};

}  // namespace kelto
