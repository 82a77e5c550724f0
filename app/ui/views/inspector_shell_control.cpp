/*
 * Builds a titled group from two texts beside a switch, with a stop button below while a command
 * runs. The running state is read once, in the constructor, so showing a change of it takes a new
 * control. The callbacks are handed straight on to the switch and the button.
 */
#include "app/ui/views/inspector_shell_control.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/inspector_section.h"
#include "app/ui/views/kelto_switch.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/paper_button.h"

namespace kelto {

InspectorShellControl::InspectorShellControl(bool enabled, bool running, std::function<void(bool)> onChanged,
                                             std::function<void()> onStop, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("inspector-shell-control"));
    const QString title = QStringLiteral("允许运行终端命令");
    // Starts without a parent; the section at the end takes it into its layout, and with that into
    // this widget's ownership.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 2, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new KeltoTextBlock(title, KeltoTextStyle{15, 500, 1.35}, &KeltoColors::ink, body));
    texts->addSpacing(2);
    m_subtitle = new KeltoTextBlock(running ? QStringLiteral("命令正在执行") : QStringLiteral("执行仍受权限方式约束"),
                                    KeltoTextStyle{12, 400, 1.35}, &KeltoColors::inkDim, body);
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all spare width, which pushes the switch to the right edge.
    row->addLayout(texts, 1);
    m_switch = new KeltoSwitch(enabled, std::move(onChanged), std::nullopt, title, body);
    m_switch->setObjectName(QStringLiteral("inspector-shell-switch"));
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // Without a running command this row is skipped, onStop is dropped and m_stop keeps its null.
    if (running) {
        auto* stopRow = new QHBoxLayout;
        stopRow->setContentsMargins(8, 6, 8, 0);
        stopRow->addStretch(1);
        m_stop = new PaperButton(QStringLiteral("停止命令"), std::move(onStop), true, body);
        m_stop->setObjectName(QStringLiteral("inspector-shell-stop"));
        stopRow->addWidget(m_stop);
        column->addLayout(stopRow);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new InspectorSection(QStringLiteral("终端"), {body}, this));
}

QString InspectorShellControl::subtitle() const { return m_subtitle->text(); }

}  // namespace kelto
