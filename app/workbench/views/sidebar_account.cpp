/*
 * Shows the account as a button that opens the account menu, in one widget as a fixed square and
 * in the other as a full-width row. Both keep their inputs as a value, and refresh() derives the
 * name, the initial and the menu choices from it and pushes them to the painted face and the menu
 * button. A picked menu value runs through handleAccountMenu with the callbacks from those same
 * inputs. setInputs() replaces the value and refreshes at once, so face and menu stay in step.
 */
#include "app/workbench/views/sidebar_account.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/workbench/account_usage.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"

namespace kelto {

namespace {

// The initial in a circle of the soft accent, and for the row form the
// label and a chevron beside it.
class AccountFace : public QWidget {
public:
    AccountFace(int circle, bool row, QWidget* parent = nullptr) : QWidget(parent), m_circle(circle), m_row(row) {
        // The menu button is what takes the click, so the face it is given must let mouse events
        // through.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString& initial, const QString& label) {
        m_initial = initial;
        m_label = label;
        update();
    }
    QSize sizeHint() const override {
        return m_row ? QSize(200, 40) : QSize(SidebarAccount::kSide, SidebarAccount::kSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 24 px circle in the 36 px square leaves 6 px on each side; a 20 px circle in the 40 px
        // row sits at x 10, y 10.
        const QRectF circle = m_row
                                  ? QRectF(10, (height() - m_circle) / 2.0, m_circle, m_circle)
                                  : QRectF((width() - m_circle) / 2.0, (height() - m_circle) / 2.0, m_circle, m_circle);
        p.setPen(Qt::NoPen);
        p.setBrush(KeltoColors::accentSoft());
        p.drawEllipse(circle);
        wbpaint::drawLine(p, circle, m_initial, wbpaint::font(m_row ? 10 : 12, 600), KeltoColors::skyDeep(),
                          Qt::AlignCenter);
        if (!m_row) return;
        // In a row 240 px wide the circle ends at 30, the label runs from 38 to 210 and the
        // chevron takes 214 to 230.
        const double x = circle.right() + 8;
        wbpaint::drawLine(p, QRectF(x, 0, width() - x - 30, height()), m_label, wbpaint::font(13), KeltoColors::ink());
        wbpaint::drawGlyph(p, QRectF(width() - 26, 0, 16, height()), wbglyph::kChevronUp, 13, KeltoColors::inkDim());
    }

private:
    int m_circle;
    bool m_row;
    QString m_initial;
    QString m_label;
};

// Filled by position. The first and last callbacks share one type, so swapping them would still
// compile and cross settings with sign-out.
accountusage::AccountMenuActions actionsOf(const SidebarAccountInputs& in) {
    return {in.onOpenSettings, in.onOpenSettingsCategory, in.onSignOut};
}

}  // namespace

SidebarAccount::SidebarAccount(SidebarAccountInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("sidebar-account"));
    setFixedSize(kSide, kSide);
    m_face = new AccountFace(24, false);
    // The handler reads m_in when a value is picked, so callbacks replaced through setInputs()
    // apply without rewiring the button.
    m_button = new KeltoMenuButton(
        m_face, {}, [this](const QString& value) { accountusage::handleAccountMenu(value, actionsOf(m_in)); }, this);
    m_button->setObjectName(QStringLiteral("sidebar-account-button"));
    m_button->menuWidth = 300;
    m_button->minWidth = 240;
    m_button->setGeometry(0, 0, kSide, kSide);
    // Comes last because it uses both the face and the button; it also fills the menu, which
    // starts with no choices.
    refresh();
}

void SidebarAccount::setInputs(SidebarAccountInputs inputs) {
    m_in = std::move(inputs);
    refresh();
}

QString SidebarAccount::name() const { return accountusage::nameOf(m_in.account); }
QString SidebarAccount::initial() const { return accountusage::initialOf(name()); }

void SidebarAccount::refresh() {
    // The cast holds because the constructor stores an AccountFace here.
    static_cast<AccountFace*>(m_face)->set(initial(), name());
    m_button->setChoices(
        accountusage::accountMenuChoices(m_in.account, m_in.billing, accountusage::AccountMenuForm::standard));
    m_button->setAccessibleName(name());
    KeltoTooltip::attach(m_button, name());
}

ClassicSidebarAccount::ClassicSidebarAccount(SidebarAccountInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("classic-sidebar-account"));
    setFixedHeight(40);
    m_face = new AccountFace(20, true);
    m_button = new KeltoMenuButton(
        m_face, {}, [this](const QString& value) { accountusage::handleAccountMenu(value, actionsOf(m_in)); }, this);
    m_button->setObjectName(QStringLiteral("classic-sidebar-account-button"));
    m_button->menuWidth = 320;
    m_button->minWidth = 240;
    refresh();
}

void ClassicSidebarAccount::setInputs(SidebarAccountInputs inputs) {
    m_in = std::move(inputs);
    refresh();
}

// The plan is added only if billing is present and its trimmed name is not empty: "Ada" with " Pro
// " gives "Ada · Pro", without billing just "Ada".
QString ClassicSidebarAccount::label() const {
    QString text = accountusage::nameOf(m_in.account);
    const QString plan = m_in.billing ? m_in.billing->service.displayName.trimmed() : QString();
    if (!plan.isEmpty()) text += QStringLiteral(" · ") + plan;
    return text;
}

// Only the height is fixed, so the button has to be fitted again whenever the width changes.
void ClassicSidebarAccount::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_button->setGeometry(rect());
}

void ClassicSidebarAccount::refresh() {
    const QString name = accountusage::nameOf(m_in.account);
    static_cast<AccountFace*>(m_face)->set(accountusage::initialOf(name), label());
    m_button->setChoices(
        accountusage::accountMenuChoices(m_in.account, m_in.billing, accountusage::AccountMenuForm::classic));
    m_button->setAccessibleName(label());
}

}  // namespace kelto
