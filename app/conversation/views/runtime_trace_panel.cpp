/*
 * Turns a running turn's trace into a title and a scrolling column of process lines. Both the
 * constructor and setInputs() end in refresh(), which recomputes the visible entries, matches them
 * to the existing line widgets by index, then sizes the list and scrolls it to the end.
 */
#include "app/conversation/views/runtime_trace_panel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/conversation/views/process_pulse_dot.h"
// The line's accessors need its parts' types.
#include "app/conversation/views/chunk_wave_text.h"
#include "app/conversation/views/process_command_status_line.h"
#include "app/conversation/views/process_stream_line.h"
#include "app/conversation/views/thinking_process_text.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

RuntimeTracePanel::RuntimeTracePanel(Inputs inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("runtime-trace-panel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_title = new KeltoTextBlock({}, KeltoTextStyle{12, 500, 1.35}, &KeltoColors::inkMuted, this);
    m_title->setObjectName(QStringLiteral("runtime-trace-title"));
    m_pulse = new ProcessPulseDot(this);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addWidget(m_pulse, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("runtime-trace-lines"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->viewport()->setAutoFillBackground(false);
    m_listBody = new QWidget;
    m_listColumn = new QVBoxLayout(m_listBody);
    m_listColumn->setContentsMargins(12, 0, 8, 0);
    m_listColumn->setSpacing(4);
    // The stretch stays the last item and takes spare height, so a short list sits at the top; new
    // lines are inserted before it.
    m_listColumn->addStretch(1);
    m_list->setWidget(m_listBody);
    m_listBody->setAutoFillBackground(false);  // setWidget turns it on; the lines sit on the page
    column->addWidget(m_list);
    setInputs(std::move(inputs));
}

void RuntimeTracePanel::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    refresh();
}

QString RuntimeTracePanel::title() const {
    return m_inputs.thinkingActive ? QString::fromUtf8("正在思考") : QString::fromUtf8("正在处理");
}

void RuntimeTracePanel::refresh() {
    m_visible =
        visibleProcessEntriesFor(m_inputs.trace, m_inputs.entries, m_inputs.thinkingActive, m_inputs.thinkingStartedAt);
    m_title->setText(title());
    setAccessibleName(title());
    // Lines are kept by position: a line whose entry grew keeps its reveal.
    for (int i = 0; i < m_visible.size(); ++i) {
        // The object name carries the text as well as the index, so it changes as an entry grows
        // although the widget stays the same. The index is filled in before the text is appended,
        // so a %1 in the text is left as it is.
        const QString key = QStringLiteral("process-line-%1-").arg(i) + m_visible[i].text;
        if (i < m_lines.size()) {
            m_lines[i]->setEntry(m_visible[i], true);
        } else {
            auto* line = new ProcessStreamLine(m_visible[i], i, true, m_listBody);
            // count() - 1 is the stretch's index: 0 for the first line, 1 for the second.
            m_listColumn->insertWidget(m_listColumn->count() - 1, line);
            m_lines.append(line);
        }
        m_lines[i]->setObjectName(key);
    }
    while (m_lines.size() > m_visible.size()) delete m_lines.takeLast();
    m_list->setVisible(!m_visible.isEmpty());
    // At most 152 high, the end in view.
    m_listBody->adjustSize();
    // Read once the lines match the entries: a natural height of 90 stays 90, one of 400 is capped
    // to 152.
    const int natural = m_listColumn->sizeHint().height();
    m_list->setFixedHeight(std::min(kMaxListHeight, natural));
    // Deferred to the event loop because the scroll bar's range follows the new content size once
    // layout has run. m_list is the context object, so the call is dropped if the list is
    // destroyed first.
    QTimer::singleShot(0, m_list,
                       [list = m_list] { list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum()); });
}

}  // namespace kelto
