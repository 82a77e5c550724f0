#pragma once

// The evidence of a tool call under an unfolded entry: notes on a visible
// browser and verified results, the command, its output, the diff, the exit
// code, a link to the source, the image-processing note, and always the
// folded "Technical details" / "技术详情" with the whole evidence as JSON.

#include <QWidget>

#include "app/conversation/execution_entry_presentation.h"
#include "app/runtime/execution_timeline.h"

namespace kelto {

class ConversationOpeners;
class ExecutionProcessRow;
class ProcessFold;

class ExecutionEvidenceView : public QWidget {
    Q_OBJECT
public:
    ExecutionEvidenceView(const ExecutionEntry& entry, ConversationOpeners* openers, QWidget* parent = nullptr);

    const ExecutionEvidenceSections& sections() const { return m_sections; }
    ExecutionProcessRow* technicalToggle() const { return m_technicalRow; }
    ProcessFold* technicalFold() const { return m_technicalFold; }

private:
    ExecutionEvidenceSections m_sections;
    bool m_technicalOpen = false;
    ExecutionProcessRow* m_technicalRow = nullptr;
    ProcessFold* m_technicalFold = nullptr;
};

}  // namespace kelto
