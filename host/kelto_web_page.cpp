/*
 * Sorts what a tab's page asks for into two kinds. Navigations, new windows, a dead renderer and a
 * close request go to the delegate together with the tab, while feature permissions, file system
 * access and bad certificates are refused on the spot. Script dialogs run through m_dialogs. Both
 * setTab() and setDelegate() must have been called before anything is forwarded, and clearing
 * either one stops it again.
 */
#include "host/kelto_web_page.h"

#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>

#include "host/kelto_page_request_interceptor.h"

namespace kelto {

// The lambda given to m_dialogs reads m_delegate when it is called, because at this point the
// delegate is still null.
KeltoWebPage::KeltoWebPage(QWebEngineProfile* profile, std::optional<QString> fileRoot, QObject* parent)
    : QWebEnginePage(profile, parent),
      m_interceptor(new KeltoPageRequestInterceptor(std::move(fileRoot), this)),
      m_dialogs([this] { return m_delegate ? m_delegate->dialogWindow() : nullptr; }) {
    setUrlRequestInterceptor(m_interceptor);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::renderProcessTerminated, this, [this](RenderProcessTerminationStatus, int) {
        if (m_delegate && m_tab) m_delegate->processEnded(m_tab);
    });
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_delegate && m_tab) m_delegate->closedByPage(m_tab);
    });
    // A certificate error is never accepted, so the page never counts as
    // secure over one.
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        // The signal passes a const reference and rejectCertificate() is not const, so the refusal
        // goes through a copy.
        QWebEngineCertificateError refused = error;
        refused.rejectCertificate();
    });
}

bool KeltoWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // A page not yet attached, or already detached by its view's destructor, has its navigations
    // refused.
    if (!m_delegate || !m_tab) return false;
    return m_delegate->decideNavigation(m_tab, url, type, isMainFrame);
}

QWebEnginePage* KeltoWebPage::createWindow(WebWindowType type) {
    if (!m_delegate || !m_tab) return nullptr;
    return m_delegate->createWindowFor(m_tab, type);
}

void KeltoWebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& message) {
    m_dialogs.alert(securityOrigin, message);
}

bool KeltoWebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message) {
    return m_dialogs.confirm(securityOrigin, message);
}

bool KeltoWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                                    QString* result) {
    const std::optional<QString> answer = m_dialogs.prompt(securityOrigin, message, defaultValue);
    // Without an answer *result stays untouched and false is returned; an empty string still
    // counts as an answer.
    if (answer && result) *result = *answer;
    return answer.has_value();
}

}  // namespace kelto
