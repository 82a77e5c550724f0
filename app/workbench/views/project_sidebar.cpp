/*
 * Builds the sidebar's widgets once and refills them from a single inputs value. Data flows down:
 * setInputs() replaces m_in and apply() pushes it into the children. Actions flow up: the click
 * handlers look up their callback in m_in when they run, so new callbacks work without
 * reconnecting, and an empty one makes the action do nothing. The conversation list is given the
 * address of m_in, so that value must be replaced in place and followed by rebuild(). Whether the
 * search is open is the only state kept here.
 */
#include "app/workbench/views/project_sidebar.h"

#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/ui/views/painted_blend.h"
#include "app/ui/views/row_bands.h"
#include "app/workbench/views/sidebar_conversations.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/sidebar_list.h"
#include "app/workbench/views/sidebar_nav_item.h"
#include "app/workbench/views/sidebar_quota_slot.h"
#include "app/workbench/views/sidebar_search_box.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"

namespace kelto {

namespace {

using wbtext::pick;

// Face of the brand menu button. The right 20 px belong to the chevron: at the hinted width of 70
// the text runs from 8 to 50 and the chevron from 50 to 64.
class BrandFace : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(70, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        wbpaint::drawLine(p, QRectF(rect()).adjusted(8, 0, -20, 0), QStringLiteral("Kelto"), wbpaint::font(15, 600),
                          KeltoColors::ink());
        wbpaint::drawGlyph(p, QRectF(width() - 20, 0, 14, height()), wbglyph::kChevronDown, 12, KeltoColors::inkDim());
    }
};

// Face of the notification button. dot is a plain field, so whoever sets it must also call
// update(), as apply() does. At 30 by 30 the dot covers 20 to 26 across and 5 to 11 down.
class BellFace : public QWidget {
public:
    using QWidget::QWidget;
    bool dot = false;
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        wbpaint::drawGlyph(p, QRectF(rect()), wbglyph::kBell, 15, KeltoColors::inkMuted());
        if (!dot) return;
        p.setPen(Qt::NoPen);
        p.setBrush(KeltoColors::danger());
        p.drawEllipse(QRectF(width() - 10, 5, 6, 6));
    }
};

// The value strings are matched one by one in the brand menu's handler in the constructor; a
// choice added here does nothing until it gets a branch there. Labels are for display only.
QList<MenuChoice> brandChoices() {
    MenuChoice add;
    add.value = QStringLiteral("new-project");
    add.label = S::newProject();
    MenuChoice archived;
    archived.value = QStringLiteral("archived");
    archived.label = pick("已归档会话", "Archived");
    archived.dividerBefore = true;
    MenuChoice about;
    about.value = QStringLiteral("about");
    about.label = pick("关于 Kelto", "About Kelto");
    return {add, archived, about};
}

}  // namespace

ProjectSidebar::ProjectSidebar(ProjectSidebarInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);

    auto* header = new QWidget(this);
    header->setFixedHeight(36);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 0, 8, 0);
    headerRow->setSpacing(2);
    m_brand = new KeltoMenuButton(
        new BrandFace, brandChoices(),
        [this](const QString& value) {
            if (value == QLatin1String("new-project")) {
                if (m_in.onAddProject) m_in.onAddProject();
            } else if (value == QLatin1String("archived")) {
                // The settings callback takes a category's label, not the menu value, so the
                // string passed here is the localized one.
                if (m_in.onOpenSettingsCategory) m_in.onOpenSettingsCategory(S::archived());
            } else if (value == QLatin1String("about")) {
                if (m_in.onOpenSettingsCategory) m_in.onOpenSettingsCategory(S::about());
            }
        },
        header);
    m_brand->setObjectName(QStringLiteral("sidebar-brand-menu"));
    m_brand->setAccessibleName(QStringLiteral("Kelto"));
    m_brand->menuWidth = 240;
    m_brand->minWidth = 240;
    headerRow->addWidget(m_brand);
    headerRow->addStretch(1);
    auto* bellFace = new BellFace;
    // Kept as a plain QWidget because BellFace is local to this source; apply() casts it back, so
    // nothing but a BellFace may be stored here.
    m_bellFace = bellFace;
    // Starts without choices; apply() fills them from the notifications.
    m_bell = new KeltoMenuButton(
        bellFace, {},
        [this](const QString& value) {
            if (m_in.onNotification) m_in.onNotification(value);
        },
        header);
    m_bell->setObjectName(QStringLiteral("sidebar-notifications"));
    m_bell->setAccessibleName(pick("通知", "Notifications"));
    KeltoTooltip::attach(m_bell, pick("通知", "Notifications"));
    m_bell->menuWidth = 300;
    m_bell->minWidth = 300;
    headerRow->addWidget(m_bell);
    m_searchButton = new SidebarGlyphButton(wbglyph::kSearch, S::search(), 30, 15, header);
    m_searchButton->setObjectName(QStringLiteral("sidebar-search"));
    // The colour is asked for through this function, so changing m_searchOpen and calling update()
    // on the button is enough to recolour it.
    m_searchButton->setColorSource([this] { return m_searchOpen ? KeltoColors::ink() : KeltoColors::inkDim(); });
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] {
        if (m_searchOpen)
            closeSearch();
        else
            openSearch();
    });
    headerRow->addWidget(m_searchButton);
    column->addWidget(header);

    m_search = new SidebarSearchBox(
        QStringLiteral("sidebar-search-box"),
        [this](const QString& text) {
            if (m_in.onQueryChanged) m_in.onQueryChanged(text);
        },
        this);
    m_search->setOnEscape([this] { closeSearch(); });
    m_search->hide();
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    m_newChat = new SidebarNavItem(wbglyph::kCompose, S::newChat(), this);
    m_newChat->setObjectName(QStringLiteral("sidebar-new-chat"));
    KeltoTooltip::attach(m_newChat, pick("在主列表新建独立对话", "New standalone chat"));
    connect(m_newChat, &QAbstractButton::clicked, this, [this] {
        if (m_in.onNewStandaloneChat) m_in.onNewStandaloneChat();
    });
    m_newProject = new SidebarNavItem(wbglyph::kFolder, S::newProject(), this);
    m_newProject->setObjectName(QStringLiteral("sidebar-new-project"));
    connect(m_newProject, &QAbstractButton::clicked, this, [this] {
        if (m_in.onAddProject) m_in.onAddProject();
    });
    // The casts give both pointers the one type that the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(m_newChat), static_cast<QWidget*>(m_newProject)}) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(8, 0, 8, 0);
        row->addWidget(w);
        column->addLayout(row);
    }

    m_conversations = new SidebarConversations(&m_in, SidebarLayout::standard, this);
    // The stretch of 1 hands the list all spare height, which keeps the quota notice and the
    // footer at the bottom.
    column->addWidget(m_conversations->list(), 1);

    m_quota = new SidebarQuotaSlot(this);
    auto* quotaRow = new QHBoxLayout;
    quotaRow->setContentsMargins(10, 0, 10, 0);
    quotaRow->addWidget(m_quota);
    column->addLayout(quotaRow);

    m_footerSlot = new QWidget(this);
    m_footerSlot->setObjectName(QStringLiteral("sidebar-footer"));
    auto* footerLayout = new QVBoxLayout(m_footerSlot);
    footerLayout->setContentsMargins(8, 0, 8, 0);
    column->addWidget(m_footerSlot);
    // Needs every child above to exist, as it writes to them without null checks.
    apply();
}

ProjectSidebar::~ProjectSidebar() = default;

SidebarList* ProjectSidebar::list() const { return m_conversations->list(); }

void ProjectSidebar::setInputs(ProjectSidebarInputs inputs) {
    // Moved into the same object rather than a new one, since the conversation list was given its
    // address.
    m_in = std::move(inputs);
    apply();
}

void ProjectSidebar::apply() {
    setObjectName(m_in.key);
    // Filled whole with an opaque colour: nothing beneath is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_in.translucent || bool(m_in.backdrop));
    // The cast drops the fraction and the floor is 1: 280.7 gives 280, and 0.4 gives 1 rather than
    // 0.
    setFixedWidth(std::max(1, int(m_in.width)));
    m_bell->setChoices(m_in.notifications);
    static_cast<BellFace*>(m_bellFace)->dot = m_in.notificationDot;
    m_bellFace->update();
    m_search->setText(m_in.query);
    m_conversations->rebuild();
    m_quota->setBilling(m_in.billing);
    auto* layout = static_cast<QVBoxLayout*>(m_footerSlot->layout());
    // The footer is swapped only when it is not already in the slot, so repeated inputs with the
    // same widget leave it alone. With no footer the slot is merely hidden and the old widget
    // stays inside; passing that widget again just shows the slot.
    if (m_in.footer && m_in.footer->parentWidget() != m_footerSlot) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            // takeAt() gives up the layout item but not its widget, so each is disposed of
            // separately. deleteLater() keeps the old footer alive until control is back in the
            // event loop, in case its own handler led here.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        layout->addWidget(m_in.footer);
        // Qt hides a widget that gets a new parent, so it has to be shown again.
        m_in.footer->show();
    }
    m_footerSlot->setVisible(bool(m_in.footer));
    update();
}

void ProjectSidebar::openSearch() {
    m_searchOpen = true;
    m_search->show();
    m_search->field()->setFocus(Qt::OtherFocusReason);
    m_searchButton->update();
}

// Closing also drops the filter: the shell is told of an empty query even if the search was
// already closed. The box's own text is not touched here; it follows m_in.query at the next
// apply(). The callback comes last, so inputs set in response find the search already closed.
void ProjectSidebar::closeSearch() {
    m_searchOpen = false;
    m_search->hide();
    m_searchButton->update();
    if (m_in.onQueryChanged) m_in.onQueryChanged(QString());
}

void ProjectSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At 0.88 the paper colour lets 12 percent of what lies beneath show through.
    QColor fill = m_in.translucent ? wbpaint::alpha(KeltoColors::paper(), 0.88) : KeltoColors::paper();
    // Over the parent's one colour the blend is known: one opaque fill. Not
    // while an effect draws the sidebar apart (sliding in over the one
    // leaving): the blend shows what is beneath.
    const QGraphicsEffect* effect = graphicsEffect();
    // An effect that is attached but disabled counts as none.
    if (m_in.translucent && m_in.backdrop && !(effect && effect->isEnabled()))
        fill = paintedblend::over(fill, m_in.backdrop());
    // In bands: a translucent fill of the sidebar's height went to Qt's thread pool.
    rowbands::fillRect(p, rect(), fill);
}

}  // namespace kelto
