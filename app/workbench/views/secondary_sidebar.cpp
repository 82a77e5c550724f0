/*
 * Shows a back row, title, search box, category rows and a settings link, all refilled from one
 * inputs value by apply(). A category's label is also its identity: it forms the object name, is
 * compared with the selected label and is passed to onSelect. The selection belongs to the owner;
 * a click only reports the label, and the checked row changes when new inputs arrive.
 */
#include "app/workbench/views/secondary_sidebar.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/workbench/account_usage.h"
#include "app/workbench/views/sidebar_nav_item.h"
#include "app/workbench/views/sidebar_search_box.h"
#include "app/workbench/views/workbench_paint.h"

namespace kelto {

SecondarySidebar::SecondarySidebar(SecondarySidebarInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    m_back = new SidebarNavItem(iconOf(KeltoGlyph::back), S::backToHome(), this);
    m_back->setObjectName(QStringLiteral("secondary-back"));
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_in.onBack) m_in.onBack();
    });
    column->addWidget(m_back);
    m_title = new KeltoTextBlock(
        QString(), KeltoTextStyle{17, 600, 1.3}, [] { return KeltoColors::ink(); }, this);
    // Indents a text row by 10 px beyond the column's own margin of 10, so it starts 20 px from
    // the edge.
    auto inset = [column](QWidget* w, int top, int bottom) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(10, top, 0, bottom);
        row->addWidget(w);
        column->addLayout(row);
    };
    inset(m_title, 8, 4);
    m_search = new SidebarSearchBox(
        QStringLiteral("secondary-search"),
        [this](const QString& text) {
            if (m_in.onQueryChanged) m_in.onQueryChanged(text);
        },
        this);
    column->addWidget(m_search);
    auto* label = new KeltoTextBlock(
        S::categoriesSection(), KeltoTextStyle{12, 500, 1.3}, [] { return KeltoColors::inkDim(); }, this);
    inset(label, 10, 2);
    m_list = new QWidget(this);
    auto* items = new QVBoxLayout(m_list);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(2);
    column->addWidget(m_list);
    // Takes the spare height, pushing the settings link to the bottom.
    column->addStretch(1);
    m_settings = new SidebarNavItem(iconOf(KeltoGlyph::settings), QStringLiteral("设置"), this);
    m_settings->setObjectName(QStringLiteral("sidebar-settings-link"));
    m_settings->setHint(QStringLiteral("⌘,"));
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (m_in.onOpenSettings) m_in.onOpenSettings();
    });
    column->addWidget(m_settings);
    apply();
}

void SecondarySidebar::setInputs(SecondarySidebarInputs inputs) {
    m_in = std::move(inputs);
    apply();
}

// Finds the row by the object name that apply() gives it, so the prefix must match there. Returns
// null for an unknown label.
SidebarNavItem* SecondarySidebar::category(const QString& label) const {
    return m_list->findChild<SidebarNavItem*>(QStringLiteral("sidebar-category-") + label);
}

void SecondarySidebar::apply() {
    if (!m_in.key.isEmpty()) setObjectName(m_in.key);
    setFixedWidth(std::max(1, int(m_in.width)));
    m_title->setText(m_in.title);
    m_search->setText(m_in.query);
    m_settings->setEnabled(bool(m_in.onOpenSettings));
    QStringList names;
    for (SidebarNavItem* item : m_items) names << item->label();
    // The comparison includes order: A, B against B, A rebuilds, while an unchanged list keeps its
    // row widgets. A rebuild deletes the old rows, so pointers obtained from category() do not
    // outlive it.
    if (names != m_in.categories) {
        qDeleteAll(m_items);
        m_items.clear();
        for (const QString& label : m_in.categories) {
            auto* item = new SidebarNavItem(std::nullopt, label, m_list);
            item->setObjectName(QStringLiteral("sidebar-category-") + label);
            item->setCheckable(true);
            const std::optional<IconGlyph> own = accountusage::iconForSidebarCategory(label);
            // The category's own icon wins; the general glyph is the fallback.
            item->setGlyph(own ? own : std::optional(iconOf(accountusage::glyphForSidebarCategory(label))));
            connect(item, &QAbstractButton::clicked, this, [this, item, label] {
                // A checkable button has already toggled itself by now, so its state is put back
                // to match the inputs. With A selected, clicking A would uncheck it and clicking B
                // would check both; both are undone before onSelect runs.
                item->setChecked(label == m_in.selected);
                if (m_in.onSelect) m_in.onSelect(label);
            });
            m_list->layout()->addWidget(item);
            m_items << item;
        }
    }
    // Runs outside the rebuild because the selection can change while the categories stay the
    // same.
    for (SidebarNavItem* item : m_items) item->setChecked(item->label() == m_in.selected);
    update();
}

void SecondarySidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_in.translucent ? wbpaint::alpha(KeltoColors::paper(), 0.88) : KeltoColors::paper());
}

}  // namespace kelto
