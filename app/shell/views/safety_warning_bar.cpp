/*
 * Lays out a one-line warning beside a stop button on a painted box. The constructor reads the
 * stopping state once, so a bar shows a change of that state only by being built anew. The factory
 * function at the end takes the state from the shell's prompts and supplies the stop action, which
 * runs from the event loop rather than inside the click.
 */
#include "app/shell/views/safety_warning_bar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "app/shell/shell_prompts.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_tooltip.h"
#include "engine/text.h"

namespace kelto {

SafetyWarningBar::SafetyWarningBar(RuntimeTraceItem warning, bool stopping, std::function<void()> onStop,
                                   QWidget* parent)
    : QWidget(parent), m_warning(std::move(warning)) {
    setObjectName(QStringLiteral("active-safety-warning"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(10);
    // The line, the tooltip and the accessible names share this trimmed text, while warning()
    // still returns the item as it was given.
    const QString detail = text::trimmed(m_warning.detail);
    m_detail = new KeltoElidedText(detail, KeltoFonts::text(12, 500), 1.35, &KeltoColors::ink, this);
    m_detail->setObjectName(QStringLiteral("active-safety-warning-detail"));
    m_detail->setAccessibleName(detail);
    KeltoTooltip::attach(m_detail, detail);
    row->addWidget(m_detail, 1, Qt::AlignVCenter);
    const QString label = stopping ? (S::isEn() ? QStringLiteral("Stopping…") : QStringLiteral("正在停止…"))
                                   : (S::isEn() ? QStringLiteral("Stop task") : QStringLiteral("停止任务"));
    // While stopping, the action gets an empty function and is disabled below, so a second stop
    // cannot be asked for here. It has no parent until the row, already installed on this bar,
    // adopts it.
    m_stop = new KeltoTextAction(label, stopping ? std::function<void()>() : std::move(onStop));
    m_stop->setObjectName(QStringLiteral("active-safety-warning-stop"));
    m_stop->setAccessibleName(label);
    m_stop->setEnabled(!stopping);
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    // Set before the alert is sent, so a reader that asks for the name finds the warning.
    setAccessibleName(detail);
    // A live region: screen readers read the warning when it appears.
    QAccessibleEvent shown(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

QString SafetyWarningBar::shownDetail() const { return m_detail->text(); }

void SafetyWarningBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), 6, KeltoColors::permissionBg(),
                                                      colormath::withAlpha(KeltoColors::skyDeep(), 0.5)));
}

QWidget* safetyWarningBar(ShellPrompts& prompts, const RuntimeTraceItem& warning, const QString& projectId) {
    QPointer<ShellPrompts> guard(&prompts);
    // Queued: stopping changes the state, which may replace this bar while its
    // button is still inside its click.
    return new SafetyWarningBar(warning, prompts.stopping(projectId), [guard, projectId] {
        // The conversation id is copied, so the click stops this run even if another conversation
        // has become active.
        QTimer::singleShot(0, guard.data(), [guard, projectId] {
            if (guard) guard->stopRunFor(projectId);
        });
    });
}

}  // namespace kelto
