#include "app/conversation/views/runtime_trace_panel.h"

#include <QStringList>
#include <QVBoxLayout>

#include <utility>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

RuntimeTracePanel::RuntimeTracePanel(Inputs inputs, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = new KeltoTextBlock({}, KeltoTextStyle{12, 500, 1.35}, &KeltoColors::inkMuted, this);
    m_lines = new KeltoTextBlock({}, KeltoTextStyle{12, 300, 1.42}, &KeltoColors::inkMuted, this);
    column->addWidget(m_title);
    column->addWidget(m_lines);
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
    QStringList lines;
    for (const ProcessStreamEntry& entry : m_visible) lines.append(entry.text);
    m_title->setText(title());
    m_lines->setText(lines.join(QLatin1Char('\n')));
    m_lines->setVisible(!lines.isEmpty());
    setAccessibleName(title());
}

}  // namespace kelto
