/*
 * Turns a timeline into a column of selectable text lines, one widget per line. The lines are
 * computed once, in the constructor, and the widgets are built from them there, so a later change
 * to the timeline does not show here.
 */
#include "app/conversation/views/execution_run_details.h"

#include <QVBoxLayout>

#include "app/conversation/execution_run_texts.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/selectable_process_text.h"

namespace kelto {

ExecutionRunDetails::ExecutionRunDetails(const ExecutionTimeline& timeline, QWidget* parent)
    : QWidget(parent), m_lines(executionRunDetailLines(timeline)) {
    setObjectName(QStringLiteral("execution-run-details"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const QString& line : m_lines) {
        column->addWidget(new SelectableProcessText(
            line, KeltoFonts::text(12, 400), 20, [] { return KeltoColors::inkDim(); }, this));
    }
}

}  // namespace kelto
