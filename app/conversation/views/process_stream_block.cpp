/*
 * Shows a titled, foldable list of process entries whose height is capped. The fold is given
 * buildList() as its builder, which turns the stored entries into one line widget each;
 * setEntries() then either updates those lines in place or has the fold rebuild. The fold owns the
 * built list, so m_lines may be used only while the guarded m_list pointer is still set. Entries
 * and the live flag must be stored before a rebuild, since buildList() reads the members.
 */
#include "app/conversation/views/process_stream_block.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/conversation/views/process_chevron.h"
#include "app/conversation/views/process_fold.h"
#include "app/conversation/views/process_pulse_dot.h"
#include "app/conversation/views/chunk_wave_text.h"
#include "app/conversation/views/process_command_status_line.h"
#include "app/conversation/views/process_stream_line.h"
#include "app/conversation/views/thinking_process_text.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

// The bounded list: at most 152 px, showing its end.
class BoundedEntries final : public QWidget {
public:
    explicit BoundedEntries(QWidget* parent = nullptr) : QWidget(parent) {
        m_column = new QWidget(this);
        m_layout = new QVBoxLayout(m_column);
        m_layout->setContentsMargins(12, 0, 8, 0);
        m_layout->setSpacing(2);
    }
    QVBoxLayout* column() const { return m_layout; }
    bool hasHeightForWidth() const override { return true; }
    // A column whose layout has no height-for-width answers -1, so its size hint stands in then. A
    // column of 90 px gives 90, one of 300 gives 152.
    int heightForWidth(int width) const override {
        return std::min(ProcessStreamBlock::kMaxListHeight, m_column->heightForWidth(width) > 0
                                                                ? m_column->heightForWidth(width)
                                                                : m_column->sizeHint().height());
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    // The column has a layout but this widget has none, so a changed line arrives here as a layout
    // request. The column must be placed again even if this widget's own size stays at the cap and
    // no resize follows.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }

private:
    // With 152 px shown and 200 px of lines the top lands at -48, hiding the first 48 px; a
    // shorter column stays at 0.
    void place() {
        const int full =
            m_column->hasHeightForWidth() ? m_column->heightForWidth(width()) : m_column->sizeHint().height();
        // The end stays in view: the column is drawn from its bottom.
        m_column->setGeometry(0, std::min(0, height() - full), width(), full);
    }
    QWidget* m_column;
    QVBoxLayout* m_layout;
};

}  // namespace

ProcessStreamBlock::ProcessStreamBlock(const QString& title, QList<ProcessStreamEntry> entries, bool live,
                                       bool expanded, bool canToggle, QWidget* parent)
    : QWidget(parent), m_entries(std::move(entries)), m_live(live), m_canToggle(canToggle) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_header = new KeltoInkWell(this);
    m_header->hoverColor = [] { return QColor(Qt::transparent); };
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    m_title = new KeltoTextBlock(title, KeltoTextStyle{12, 500, 1.42}, &KeltoColors::inkMuted, m_header);
    m_chevron = new ProcessChevron(expanded, &KeltoColors::inkMuted, m_header);
    m_pulse = new ProcessPulseDot(m_header);
    row->addWidget(m_title);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    row->addWidget(m_pulse, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_pulse->setVisible(m_live);
    m_chevron->setVisible(m_canToggle);
    m_header->setEnabled(m_canToggle);
    m_header->setAccessibleName(title);
    m_header->onTap = [this] { toggle(); };
    column->addWidget(m_header);
    m_fold = new ProcessFold(
        expanded, [this] { return buildList(); }, this);
    column->addWidget(m_fold);
}

QString ProcessStreamBlock::title() const { return m_title->text(); }
bool ProcessStreamBlock::isExpanded() const { return m_fold->isExpanded(); }
QWidget* ProcessStreamBlock::header() const { return m_header; }

void ProcessStreamBlock::setTitle(const QString& title) {
    m_title->setText(title);
    m_header->setAccessibleName(title);
}

void ProcessStreamBlock::toggle() {
    if (!m_canToggle) return;
    m_fold->setExpanded(!m_fold->isExpanded());
    // Taken from the fold after the change, so the arrow follows the state the list really has.
    m_chevron->setExpanded(m_fold->isExpanded());
}

QWidget* ProcessStreamBlock::buildList() {
    auto* list = new BoundedEntries;
    // This only forgets the old pointers; the widgets belong to the list they were added to.
    m_lines.clear();
    for (int i = 0; i < m_entries.size(); ++i) {
        auto* line = new ProcessStreamLine(m_entries[i], i, m_live);
        line->setObjectName(QStringLiteral("process-line-%1-%2").arg(i).arg(m_entries[i].text));
        list->column()->addWidget(line);
        m_lines.append(line);
    }
    m_list = list;
    return list;
}

void ProcessStreamBlock::setEntries(QList<ProcessStreamEntry> entries, bool live) {
    const bool sameShape = entries.size() == m_entries.size();
    m_entries = std::move(entries);
    m_live = live;
    m_pulse->setVisible(m_live);
    // With the same number of entries and a list still alive, each line is kept and updated, so
    // its entrance does not play again. An added or removed entry, or a list that is gone, goes
    // through the fold instead.
    if (sameShape && m_list && m_lines.size() == m_entries.size()) {
        for (int i = 0; i < m_lines.size(); ++i) m_lines[i]->setEntry(m_entries[i], m_live);
    } else {
        m_fold->rebuild();
    }
}

}  // namespace kelto
