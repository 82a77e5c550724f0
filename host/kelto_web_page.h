#pragma once

// The page of a browser tab: hands what the page asks of its window
// (navigations, new windows, permissions, its end, closing) to the host and
// denies every permission without asking.

#include <QWebEnginePage>

#include <optional>

#include "host/kelto_page_dialogs.h"

namespace kelto {

class KeltoWebView;
class KeltoPageRequestInterceptor;

class KeltoWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    // What the host decides for a page.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool decideNavigation(KeltoWebView* tab, const QUrl& url, NavigationType type, bool isMainFrame) = 0;
        // A page asked for a new window; none until popups are built.
        virtual QWebEnginePage* createWindowFor(KeltoWebView* tab, WebWindowType type) = 0;
        virtual void processEnded(KeltoWebView* tab) = 0;
        virtual void closedByPage(KeltoWebView* tab) = 0;
        // The window the page's dialogs are shown on; none: application-modal.
        virtual QWidget* dialogWindow() { return nullptr; }
    };

    KeltoWebPage(QWebEngineProfile* profile, std::optional<QString> fileRoot, QObject* parent);

    void setTab(KeltoWebView* tab) { m_tab = tab; }
    void setDelegate(Delegate* delegate) { m_delegate = delegate; }
    KeltoPageRequestInterceptor* interceptor() const { return m_interceptor; }
    KeltoPageDialogs& dialogs() { return m_dialogs; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;

private:
    KeltoWebView* m_tab = nullptr;
    Delegate* m_delegate = nullptr;
    KeltoPageRequestInterceptor* m_interceptor;
    KeltoPageDialogs m_dialogs;
};

}  // namespace kelto
