/*
 * Swaps section pages by playing the old one out and then the new one in. setPage records the
 * wanted page and either replaces it in place, swaps at once, or holds it as pending while the
 * controller runs in reverse. When the controller reports dismissed, handleStatus shows the
 * pending page and runs the controller forward. Each value change reaches apply, which puts the
 * page part of the look on the scope and emits lookChanged; KeltoPageContent answers by putting
 * the content part on itself.
 */
#include "app/ui/views/kelto_page_entrance.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_page_motion_effect.h"

#include <QEvent>
#include <QResizeEvent>

namespace kelto {

using Status = KeltoAnimationController::Status;

// --- scope ---

KeltoPageEntranceScope::KeltoPageEntranceScope(const KeltoAnimationController* animation, LookFunction look,
                                               QWidget* parent)
    : QWidget(parent), m_animation(animation), m_look(std::move(look)) {}

KeltoPageEntranceScope* KeltoPageEntranceScope::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<KeltoPageEntranceScope*>(w)) return scope;
    }
    return nullptr;
}

// --- entrance ---

KeltoPageEntrance::KeltoPageEntrance(const QString& pageKey, QWidget* child, bool instant, QWidget* parent)
    : QWidget(parent),
      m_controller(new KeltoAnimationController(pagemotion::kForwardMs, 1.0, this)),
      m_scope(new KeltoPageEntranceScope(
          m_controller, [this] { return look(); }, this)),
      m_widgetKey(pageKey),
      m_widgetChild(child),
      m_widgetInstant(instant),
      m_reduceMotion(desktopappearance::reduceMotion()) {
    m_controller->setReverseDuration(pagemotion::kReverseMs);
    connect(m_controller, &KeltoAnimationController::valueChanged, this, [this] { apply(); });
    connect(m_controller, &KeltoAnimationController::statusChanged, this,
            [this](Status status) { handleStatus(status); });
    setPages(child, pageKey, nullptr, std::nullopt);
    apply();
}

PageLook KeltoPageEntrance::look() const {
    return currentPageLook(m_reduceMotion, m_exiting, m_exitLook, m_motion, m_controller->value());
}

void KeltoPageEntrance::setPage(const QString& pageKey, QWidget* child, bool instant) {
    const QString oldKey = m_widgetKey;
    m_widgetKey = pageKey;
    m_widgetChild = child;
    m_widgetInstant = instant;
    m_reduceMotion = desktopappearance::reduceMotion();

    // oldKey is the last wanted page, not the shown one: with A leaving and B pending, another B
    // replaces the pending child and A goes on leaving.
    if (pageKey == oldKey) {
        // 1. The same page with a new child: replaced in place, no animation.
        if (m_exiting)
            setPages(m_shownChild, m_shownKey, child, m_pendingKey);
        else
            setPages(child, m_shownKey, m_pendingChild, m_pendingKey);
        apply();
        return;
    }
    if (instant || m_reduceMotion) {
        // 2. At once.
        swapInWidgetPage();
        return;
    }
    // 3. Wait for the exit; one exit covers several changes of one motion.
    setPages(m_shownChild, m_shownKey, child, pageKey);
    // Measured from the page still on screen. With A leaving for B, a call for C replaces B and
    // asks for the motion from A to C; if it equals the running one the exit goes on, else it
    // restarts from the present look.
    const PageMotion motion = pageMotionBetween(m_shownKey, pageKey);
    if (!m_exiting || motion != m_motion)
        startExit(motion);
    else
        apply();
}

void KeltoPageEntrance::swapInWidgetPage() {
    // Compared before setPages overwrites the shown page.
    const bool changed = m_shownKey != m_widgetKey || m_shownChild != m_widgetChild;
    // Cleared before setValue, whose signals lead to look() and handleStatus, and both read it.
    m_exiting = false;
    setPages(m_widgetChild, m_widgetKey, nullptr, std::nullopt);
    m_controller->setValue(1.0);
    apply();
    if (changed) emit pageSwapped(m_shownKey);
}

void KeltoPageEntrance::refreshReduceMotion() {
    m_reduceMotion = desktopappearance::reduceMotion();
    // Without a pending page there is nothing to swap, and apply alone brings the look in line
    // with the setting.
    if (m_reduceMotion && m_pendingKey)
        swapInWidgetPage();
    else
        apply();
}

void KeltoPageEntrance::startExit(PageMotion motion) {
    // Captured first, because look() reads m_motion and m_exiting, which change next.
    m_exitLook = look();
    m_motion = motion;
    m_exiting = true;
    m_controller->setReverseDuration(pagemotion::exitMs(motion));
    // The captured look makes the jump to 1 invisible.
    m_controller->reverse(1.0);
    emit exitStarted(motion);
}

void KeltoPageEntrance::handleStatus(Status status) {
    // A dismissed status outside an exit must not start an entrance.
    if (status != Status::dismissed || !m_exiting) return;
    if (m_pendingKey)
        setPages(m_pendingChild, *m_pendingKey, nullptr, std::nullopt);
    else
        setPages(m_widgetChild, m_widgetKey, nullptr, std::nullopt);
    // Cleared before forward, so the entrance's ticks no longer pass an exit to currentPageLook.
    m_exiting = false;
    m_controller->setDuration(pagemotion::enterMs(m_motion));
    m_controller->forward(0.0);
    emit pageSwapped(m_shownKey);
}

void KeltoPageEntrance::setPages(QWidget* shown, const QString& shownKey, QWidget* pending,
                                 std::optional<QString> pendingKey) {
    const QPointer<QWidget> oldShown = m_shownChild;
    const QPointer<QWidget> oldPending = m_pendingChild;
    m_shownChild = shown;
    // shownKey may refer to the string inside m_pendingKey, as in handleStatus, so it is copied
    // before m_pendingKey is overwritten.
    m_shownKey = shownKey;
    m_pendingChild = pending;
    m_pendingKey = std::move(pendingKey);
    if (shown) {
        adopt(shown);
        // Reparenting in adopt hides the page, so it has to be shown again.
        shown->show();
    }
    // The pending page may be the shown widget itself, as when the owner returns to it during an
    // exit; hiding it would blank the screen.
    if (pending && pending != shown) {
        adopt(pending);
        pending->hide();
    }
    for (const QPointer<QWidget>& old : {oldShown, oldPending}) {
        // A pending page that became the shown one is still held and must survive.
        if (!old || old == m_shownChild || old == m_pendingChild) continue;
        old->hide();
        old->deleteLater();
    }
    // The size hints come from the shown page, so a new pending page alone needs no layout.
    if (oldShown != m_shownChild) updateGeometry();
}

void KeltoPageEntrance::adopt(QWidget* page) {
    if (page->parentWidget() != m_scope) {
        page->setParent(m_scope);
        // Contents deeper down see no ParentChange of their own.
        if (auto* content = qobject_cast<KeltoPageContent*>(page)) content->resolveScope();
        for (KeltoPageContent* content : page->findChildren<KeltoPageContent*>()) content->resolveScope();
    }
    page->setGeometry(m_scope->rect());
}

void KeltoPageEntrance::apply() {
    const PageLook look = this->look();
    // Scaled about the centre.
    KeltoPageMotionEffect::applyLook(m_scope, look.pageOpacity, {0, look.pageOffset}, look.pageScale,
                                     {m_scope->width() / 2.0, m_scope->height() / 2.0});
    emit m_scope->lookChanged();
}

bool KeltoPageEntrance::event(QEvent* event) {
    if (event->type() == KeltoAppearanceScope::changeEventType()) refreshReduceMotion();
    return QWidget::event(event);
}

void KeltoPageEntrance::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scope->setGeometry(rect());
    for (QWidget* page : {m_shownChild.data(), m_pendingChild.data()}) {
        if (page) page->setGeometry(m_scope->rect());
    }
    // The pivot is the scope's centre, so a new size needs a new look: at 800 × 600 it is (400,
    // 300).
    apply();
}

QSize KeltoPageEntrance::sizeHint() const { return m_shownChild ? m_shownChild->sizeHint() : QSize(); }
QSize KeltoPageEntrance::minimumSizeHint() const { return m_shownChild ? m_shownChild->minimumSizeHint() : QSize(); }

// --- content ---

KeltoPageContent::KeltoPageContent(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    if (child) child->setParent(this);
    resolveScope();
}

void KeltoPageContent::resolveScope() {
    KeltoPageEntranceScope* scope = KeltoPageEntranceScope::of(this);
    if (scope != m_scope) {
        // The old connection goes first, or a content moved between entrances would follow both.
        disconnect(m_connection);
        m_scope = scope;
        if (scope) m_connection = connect(scope, &KeltoPageEntranceScope::lookChanged, this, [this] { apply(); });
    }
    apply();
}

void KeltoPageContent::apply() {
    // Without a scope: the child as it is.
    const PageLook look = m_scope ? m_scope->look() : PageLook::identity();
    KeltoPageMotionEffect::applyLook(this, look.contentOpacity, {0, look.contentOffset});
}

bool KeltoPageContent::event(QEvent* event) {
    // An ancestor may change without a ParentChange here; showing finds it.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) resolveScope();
    return QWidget::event(event);
}

void KeltoPageContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_child) m_child->setGeometry(rect());
}

// Without a child the invalid QSize tells a layout that there is no preference.
QSize KeltoPageContent::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(); }
QSize KeltoPageContent::minimumSizeHint() const { return m_child ? m_child->minimumSizeHint() : QSize(); }

}  // namespace kelto
