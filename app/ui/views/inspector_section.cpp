/*
 * Stacks a title and the given widgets in one column; all of it is laid out in the constructor.
 */
#include "app/ui/views/inspector_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

InspectorSection::InspectorSection(const QString& title, const QList<QWidget*>& children, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(8, 0, 8, 0);
    m_title = new KeltoTextBlock(title, KeltoTextStyle{12, 600, 1.35}, &KeltoColors::inkDim, this);
    m_title->setObjectName(QStringLiteral("inspector-section-title"));
    titleRow->addWidget(m_title);
    column->addLayout(titleRow);
    column->addSpacing(4);
    // Adding to the layout reparents each child to this section, which then deletes it with
    // itself; list order becomes top-to-bottom order.
    for (QWidget* child : children) column->addWidget(child);
}

}  // namespace kelto
