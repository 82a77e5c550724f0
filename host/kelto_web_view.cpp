/*
 * Ties a page, its transport and a store into one tab widget and filters the events of its child
 * widgets. Key presses reach eventFilter() first, which offers shortcuts to onShortcut and lets
 * the rest go on to the page. A flag and a deadline can each refuse the keyboard, and
 * applyFocusPolicy() turns their combined state into a focus policy whenever either is set, a
 * child widget is added or the deadline's timer fires. On destruction the page may outlive the
 * view until its dialogs have returned.
 */
#include "host/kelto_web_view.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QWebEngineSettings>

#include "host/kelto_browser_stores.h"
#include "host/kelto_page_transport.h"
#include "host/kelto_web_page.h"

namespace kelto {

// Members initialise in declaration order, so m_store has to stay declared after m_page: the store
// is moved away only once its profile has been used. The page gets no parent, which leaves its
// deletion to the destructor.
KeltoWebView::KeltoWebView(QString id, std::optional<QString> root, std::shared_ptr<KeltoBrowserStore> store,
                           QWidget* parent)
    : QWebEngineView(parent),
      tabId(std::move(id)),
      fileRoot(std::move(root)),
      m_page(new KeltoWebPage(store->profile(), fileRoot, nullptr)),
      m_transport(nullptr),
      m_store(std::move(store)) {
    setObjectName(QStringLiteral("KeltoWebView"));
    m_page->setTab(this);
    m_page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    m_transport = KeltoPageTransport::install(m_page);
    setPage(m_page);
    // A child made while the base class was being constructed did not reach this class's event(),
    // so existing children are picked up here.
    for (QObject* child : children()) watch(child);
}

KeltoWebView::~KeltoWebView() {
    // The page goes before the view, and the store after the page: a profile
    // may only be released once no page uses it.
    KeltoWebPage* page = std::exchange(m_page, nullptr);
    // Detaching first keeps dismissed dialogs and late page signals from reaching a view that is
    // being destroyed.
    page->setTab(nullptr);
    page->setDelegate(nullptr);
    if (page->dialogs().running()) {
        // The page's dialog call is still on the stack: the page (and its
        // store) go once it has returned.
        page->dialogs().dismissAll();
        // The captured store keeps the profile alive until the page is deleted, since m_store is
        // released as this destructor ends.
        page->dialogs().whenDone([page, store = m_store] { delete page; });
        return;
    }
    delete page;
}

void KeltoWebView::setAgentInput(bool on) {
    m_agentInput = on;
    applyFocusPolicy();
}

void KeltoWebView::setAgentInputUntil(qint64 monotonicMicros) {
    agentInputUntil = monotonicMicros;
    applyFocusPolicy();
    const qint64 left = monotonicMicros - Clock::current().monotonicMicros();
    // Microseconds are rounded up to milliseconds: 1500 left gives 2 ms, not 1. A timer firing
    // early would find the deadline still ahead and leave the keyboard refused, with nothing later
    // to lift it.
    if (left > 0) {
        m_refusalEnd = Clock::current().singleShot((left + 999) / 1000, [this] { applyFocusPolicy(); }, this);
    }
}

bool KeltoWebView::refusesKeyboard() const {
    return m_agentInput || Clock::current().monotonicMicros() < agentInputUntil;
}

void KeltoWebView::applyFocusPolicy() {
    const Qt::FocusPolicy policy = refusesKeyboard() ? Qt::NoFocus : Qt::StrongFocus;
    setFocusPolicy(policy);
    if (QWidget* proxy = focusProxy()) proxy->setFocusPolicy(policy);
}

QWidget* KeltoWebView::renderWidget() const {
    QWidget* proxy = focusProxy();
    return proxy ? proxy : const_cast<KeltoWebView*>(this);
}

bool KeltoWebView::holds(const QWidget* widget) const { return widget && (widget == this || isAncestorOf(widget)); }

QString KeltoWebView::shortcutKey(const QKeyEvent* event, bool claimsSave) {
    // This is equality, not a bit test: Control+Shift+T carries two modifiers and stays with the
    // page.
    if (event->modifiers() != Qt::ControlModifier) return {};
    // text() is a control character under Control on X11: read the key.
    switch (event->key()) {
        case Qt::Key_L: return QStringLiteral("l");
        case Qt::Key_R: return QStringLiteral("r");
        case Qt::Key_T: return QStringLiteral("t");
        case Qt::Key_W: return QStringLiteral("w");
        case Qt::Key_BracketLeft: return QStringLiteral("[");
        case Qt::Key_BracketRight: return QStringLiteral("]");
        case Qt::Key_S: return claimsSave ? QStringLiteral("s") : QString();
        default: return {};
    }
}

void KeltoWebView::watch(QObject* child) {
    if (!child->isWidgetType()) return;
    child->installEventFilter(this);
    // The new child may be the focus proxy, which needs the policy as well as the view.
    applyFocusPolicy();
}

bool KeltoWebView::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded) watch(static_cast<QChildEvent*>(event)->child());
    return QWebEngineView::event(event);
}

bool KeltoWebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Taken here, the window's own shortcuts stay quiet.
            auto* key = static_cast<QKeyEvent*>(event);
            if (shortcutKey(key, claimsSaveShortcut).isEmpty()) break;
            key->accept();
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString shortcut = shortcutKey(key, claimsSaveShortcut);
            // A shortcut the interface declines goes on to the page as an ordinary press, although
            // its override was accepted above.
            m_swallowedPress = !shortcut.isEmpty() && onShortcut && onShortcut(shortcut);
            if (m_swallowedPress) {
                key->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyRelease: {
            // The page saw no press of it, so it sees no release either.
            if (std::exchange(m_swallowedPress, false)) return true;
            break;
        }
        case QEvent::FocusIn:
            if (watched == focusProxy() && onFocus) onFocus();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Presses made while m_agentInput is set are not noted as the user's; in both cases
            // the event is not consumed here.
            if (!m_agentInput) lastUserPress = Clock::current().monotonicMicros();
            break;
        default: break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

}  // namespace kelto
