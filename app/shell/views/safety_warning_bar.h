#pragma once

// The bar that shows a busy run's newest safety warning above the
// composer: the warning in one line (the whole of it as tooltip and as a
// live region for screen readers) and "停止任务", which stops the run; while
// the run stops the button reads "正在停止…" and is disabled.

#include <QWidget>

#include <functional>

#include "app/ui/runtime_trace_item.h"

namespace kelto {

class KeltoElidedText;
class KeltoTextAction;
class ShellPrompts;

class SafetyWarningBar : public QWidget {
    Q_OBJECT
public:
    SafetyWarningBar(RuntimeTraceItem warning, bool stopping, std::function<void()> onStop, QWidget* parent = nullptr);

    const RuntimeTraceItem& warning() const { return m_warning; }
    KeltoTextAction* stopAction() const { return m_stop; }
    QString shownDetail() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RuntimeTraceItem m_warning;
    KeltoElidedText* m_detail;
    KeltoTextAction* m_stop;
};

// The bar for `warning` of conversation `projectId`, stopping through the
// shell's prompts.
QWidget* safetyWarningBar(ShellPrompts& prompts, const RuntimeTraceItem& warning, const QString& projectId);

}  // namespace kelto
