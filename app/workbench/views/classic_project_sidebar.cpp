/*
 * Builds the sidebar's column of widgets once and from then on only refreshes it. setInputs()
 * replaces m_in, and apply() carries its values into the child widgets. The click and search
 * handlers look up their callbacks in m_in when they run, so new inputs need no new connections.
 * What the user does goes out through those callbacks, and the marked row and the query come back
 * with the next inputs.
 */
#include "app/workbench/views/classic_project_sidebar.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/sidebar_account.h"
#include "app/workbench/views/sidebar_conversations.h"
#include "app/workbench/views/sidebar_list.h"
#include "app/workbench/views/sidebar_nav_item.h"
#include "app/workbench/views/sidebar_quota_slot.h"
#include "app/workbench/views/sidebar_search_box.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"

namespace kelto {

namespace {

using wbtext::pick;

// Used by both the constructor and apply(), so the account row gets the same set of fields each
// time. compact is fixed here, not taken from the inputs.
SidebarAccountInputs accountInputsOf(const ProjectSidebarInputs& in) {
    SidebarAccountInputs a;
    a.compact = false;
    a.account = in.account;
    a.billing = in.billing;
    a.onOpenSettings = in.onOpenSettings;
    a.onOpenSettingsCategory = in.onOpenSettingsCategory;
    a.onSignOut = in.onSignOut;
    return a;
}

}  // namespace

ProjectSidebarInputs classicInputsFrom(const ProjectSidebarInputs& standard) {
    // Works on a copy, so the standard inputs keep their footer and notifications. Running it
    // twice gives the same result, which matters because classicSidebarFrom() and the constructor
    // both apply it.
    ProjectSidebarInputs in = standard;
    in.footer.clear();
    in.notifications.clear();
    in.notificationDot = false;
    in.onNotification = nullptr;
    return in;
}

ClassicProjectSidebar* classicSidebarFrom(const ProjectSidebar& standard, QWidget* parent) {
    // Takes the inputs as they are now; later changes to the standard sidebar don't reach this
    // one. Without a parent the caller owns the result.
    return new ClassicProjectSidebar(classicInputsFrom(standard.inputs()), parent);
}

ClassicProjectSidebar::ClassicProjectSidebar(const ProjectSidebarInputs& inputs, QWidget* parent)
    : QWidget(parent), m_in(classicInputsFrom(inputs)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 8);
    column->setSpacing(2);
    // The side margins belong to the single rows, not the column, so that the list can use the
    // full width. top adds to the column's spacing: 6 leaves 8 pixels above the row.
    auto padded = [column](QWidget* w, int top = 0) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(10, top, 10, 0);
        row->addWidget(w);
        column->addLayout(row);
    };
    auto* brand = new QWidget(this);
    brand->setObjectName(QStringLiteral("classic-sidebar-brand"));
    auto* brandColumn = new QVBoxLayout(brand);
    brandColumn->setContentsMargins(8, 0, 8, 8);
    brandColumn->setSpacing(2);
    brandColumn->addWidget(new KeltoTextBlock(
        QStringLiteral("Kelto"), KeltoTextStyle{17, 600, 1.05}, [] { return KeltoColors::ink(); }, brand));
    brandColumn->addWidget(new KeltoTextBlock(
        QStringLiteral("By ZEMTREL"), KeltoTextStyle{12, 400, 1.3, 0.25}, [] { return KeltoColors::inkDim(); }, brand));
    padded(brand);

    m_newChat = new SidebarNavItem(wbglyph::kCompose, S::newChat(), this);
    m_newChat->setObjectName(QStringLiteral("classic-new-chat"));
    m_newChat->setRadius(KeltoRadii::appWindowContentRadius());
    connect(m_newChat, &QAbstractButton::clicked, this, [this] {
        if (m_in.onNewStandaloneChat) m_in.onNewStandaloneChat();
    });
    padded(m_newChat, 4);

    auto nav = [this](const QString& name, KeltoGlyph glyph, const QString& label, AppSection section) {
        auto* item = new SidebarNavItem(iconOf(glyph), label, this);
        item->setObjectName(name);
        item->setCheckable(true);
        item->setStrongWhenChecked(true);
        item->setRadius(KeltoRadii::appWindowContentRadius());
        connect(item, &QAbstractButton::clicked, this, [this, item, section] {
            // Qt has already flipped the checkable button when clicked arrives, so the mark is put
            // back to match the current section. With apps current, a click on skills is unmarked
            // here and reported; the mark moves once inputs with the new section come in.
            item->setChecked(m_in.section == section);
            if (m_in.onSelectSection) m_in.onSelectSection(section);
        });
        return item;
    };
    m_apps = nav(QStringLiteral("classic-nav-apps"), KeltoGlyph::folder, pick("应用", "Apps"), AppSection::apps);
    // nav() accepts a KeltoGlyph, so the row is built with the folder and given the package icon
    // afterwards.
    m_apps->setGlyph(wbglyph::kPackage);
    padded(m_apps, 6);
    m_search = new SidebarSearchBox(
        QStringLiteral("classic-search"),
        [this](const QString& text) {
            if (m_in.onQueryChanged) m_in.onQueryChanged(text);
        },
        this);
    padded(m_search, 2);
    m_plugins = nav(QStringLiteral("classic-nav-skills"), KeltoGlyph::skills, S::skills(), AppSection::skills);
    padded(m_plugins, 2);
    m_overview = nav(QStringLiteral("classic-nav-copilot"), KeltoGlyph::folder, pick("项目总览", "Project overview"),
                     AppSection::copilot);
    padded(m_overview);

    // Receives the address of m_in, which stays the same because setInputs() assigns to the member
    // in place.
    m_conversations = new SidebarConversations(&m_in, SidebarLayout::classic, this);
    // The stretch gives the list the spare height and keeps the quota and account rows at the
    // bottom.
    column->addWidget(m_conversations->list(), 1);
    m_quota = new SidebarQuotaSlot(this);
    padded(m_quota, 4);
    m_account = new ClassicSidebarAccount(accountInputsOf(m_in), this);
    padded(m_account, 4);
    // Last, since it touches the widgets built above.
    apply();
}

ClassicProjectSidebar::~ClassicProjectSidebar() = default;

// Defined here because the header only declares SidebarConversations.
SidebarList* ClassicProjectSidebar::list() const { return m_conversations->list(); }

void ClassicProjectSidebar::setInputs(const ProjectSidebarInputs& inputs) {
    m_in = classicInputsFrom(inputs);
    apply();
}

void ClassicProjectSidebar::apply() {
    setObjectName(m_in.key);
    // The cast drops the fraction and the floor is one pixel: 260.7 gives 260, and 0.5 gives 1.
    setFixedWidth(std::max(1, int(m_in.width)));
    // At most one of the three rows is marked; any other section leaves them all unmarked.
    m_apps->setChecked(m_in.section == AppSection::apps);
    m_plugins->setChecked(m_in.section == AppSection::skills);
    m_overview->setChecked(m_in.section == AppSection::copilot);
    m_search->setText(m_in.query);
    // Takes no inputs of its own, so m_in must be replaced before this call.
    m_conversations->rebuild();
    m_quota->setBilling(m_in.billing);
    m_account->setInputs(accountInputsOf(m_in));
    update();
}

void ClassicProjectSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor paper = KeltoColors::paper();
    // The translucent paper has alpha 224, from 0.88 * 255 = 224.4 rounded.
    p.fillRect(rect(), m_in.translucent ? QColor(paper.red(), paper.green(), paper.blue(), qRound(0.88 * 255)) : paper);
}

}  // namespace kelto
