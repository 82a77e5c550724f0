#pragma once

// The live trace of a running turn in the message list: the process lines
// of its trace under "正在思考" while thinking is active, else "正在处理".

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

#include "app/conversation/process_stream_entry.h"
#include "app/ui/runtime_trace_item.h"

namespace kelto {

class KeltoTextBlock;

class RuntimeTracePanel : public QWidget {
    Q_OBJECT
public:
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

private:
    void refresh();

    Inputs m_inputs;
    QList<ProcessStreamEntry> m_visible;
    KeltoTextBlock* m_title;
    KeltoTextBlock* m_lines;
};

}  // namespace kelto
