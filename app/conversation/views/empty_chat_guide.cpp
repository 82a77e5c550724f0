#include "app/conversation/views/empty_chat_guide.h"

#include <QHBoxLayout>

#include "app/ui/string_table.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

EmptyChatGuide::EmptyChatGuide(bool compact, QWidget* parent) : QWidget(parent), m_compact(compact) {
    const int fontSize = compact ? 21 : 28;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 24 : 48, 0, compact ? 24 : 48, 0);
    row->addStretch(1);
    m_mark = new KeltoBrandMark(fontSize * 1.9, std::nullopt, false, this);
    m_slogan = new KeltoTextBlock(S::slogan(), KeltoTextStyle{fontSize, 500, 1.2}, nullptr, this);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    row->addWidget(m_slogan, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleName(S::slogan());
}

QString EmptyChatGuide::slogan() const { return m_slogan->text(); }

}  // namespace kelto
