/*
 * Builds a two-part view of a thought: an icon with a label, and below it the detail text if there
 * is one. The constructor sets up the head and then calls setEntry(), the one path for first and
 * later content, where the detail widget is made, updated or removed. The live flag affects only
 * the label.
 */
#include "app/conversation/views/process_thought_item.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/conversation/process_stream_entry.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/selectable_process_text.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/text.h"

namespace kelto {

using namespace executionstyle;

namespace {
// The language is read on each call, so a switch of language shows at the next setEntry().
QString labelFor(bool live) {
    if (S::isEn()) return live ? QStringLiteral("Thinking") : QStringLiteral("Thought");
    return QString::fromUtf8(live ? "思考中" : "已思考");
}
}  // namespace

ProcessThoughtItem::ProcessThoughtItem(const ExecutionEntry& entry, bool live, QWidget* parent)
    : QWidget(parent), m_live(live) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(7);
    head->addWidget(icon(
                        IconGlyph::lucide(kThinkingGlyph), 13, [] { return KeltoColors::inkDim(); }, this),
                    0, Qt::AlignVCenter);
    m_label = new KeltoTextBlock(
        labelFor(live), kText, [] { return KeltoColors::inkDim(); }, this);
    head->addWidget(m_label, 1);
    column->addLayout(head);
    // Comes last because setEntry() needs the label and the column layout in place.
    setEntry(entry, live);
}

void ProcessThoughtItem::setEntry(const ExecutionEntry& entry, bool live) {
    m_live = live;
    m_label->setText(labelFor(live));
    const QString detail = text::trimmed(entry.detail);
    if (detail.isEmpty()) {
        delete m_detail;
        // A plain pointer does not clear itself, and the next setEntry() tests it to decide
        // whether to build a new widget.
        m_detail = nullptr;
        return;
    }
    if (!m_detail) {
        m_detail = new SelectableProcessText(
            detail, textFont(), kTextLine, [] { return KeltoColors::inkMuted(); }, this);
        auto* indent = new QHBoxLayout;
        // 20 is the icon's 13 plus the head's spacing of 7, which lines the text up with the
        // label.
        indent->setContentsMargins(20, 2, 0, 2);
        indent->addWidget(m_detail);
        static_cast<QVBoxLayout*>(layout())->addLayout(indent);
    } else {
        m_detail->setText(detail);
    }
}

QString ProcessThoughtItem::label() const { return m_label->text(); }

}  // namespace kelto
