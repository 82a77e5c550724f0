#pragma once

// The in-app browser: the tabs the interface shows as real web pages on the
// glass container's page layer, beneath the interface, and the channel
// "kelto/browser_host" that drives them. One host per main window.
//
// The host composes the concerns that are classes of their own: the stores
// (website data), the navigation replies, the layout readers, the page
// transport and the URL rules; it keeps the tab table and answers the calls.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/json.h"
#include "engine/method_channel.h"
#include "host/kelto_browser_navigation.h"
#include "host/kelto_browser_stores.h"
#include "host/kelto_downloads.h"
#include "host/kelto_page_fade.h"
#include "host/kelto_popups.h"
#include "host/kelto_web_page.h"
#include "host/kelto_web_view.h"

class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;

namespace kelto {

class KeltoGlassContainerView;

class KeltoBrowserHost : public QObject, private KeltoWebPage::Delegate {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "kelto/browser_host";
    // How long an office switch keeps the old tab on the layer, and how
    // long the new one takes to appear.
    static constexpr qint64 kOfficeSwitchKeepMs = 160;
    static constexpr qint64 kOfficeSwitchFadeMs = 140;
    static constexpr qint64 kReclaimWindowMicros = 1'500'000;
    // Page actions wait this long for a loading page, looking again at
    // every step, and keep the tab off the keyboard from the start until
    // a while after the page answered.
    static constexpr qint64 kLoadWaitMicros = 8'000'000;
    static constexpr qint64 kLoadRecheckMs = 100;
    static constexpr qint64 kAgentInputBeforeMicros = 1'500'000;
    static constexpr qint64 kAgentInputAfterMicros = 1'200'000;

    KeltoBrowserHost(Messenger* messenger, KeltoGlassContainerView* container, QWidget* flutterView,
                     QObject* parent = nullptr);
    ~KeltoBrowserHost() override;

    // The channel's handler, holding the host weakly.
    static MethodHandler channelHandler(QPointer<KeltoBrowserHost> host);

    KeltoWebView* tab(const QString& id) const;
    const std::map<QString, KeltoWebView*>& tabs() const { return m_tabs; }
    std::optional<QString> activeId() const { return m_activeId; }
    KeltoWebView* outgoingOfficeView() const { return m_outgoingOfficeView; }
    KeltoBrowserStores& stores() { return m_stores; }
    KeltoGlassContainerView* container() const { return m_container; }

    // On the current store unless `store` names another (a popup's opener's).
    KeltoWebView* makeTab(const QString& id, std::optional<QString> fileRoot,
                          std::shared_ptr<KeltoBrowserStore> store = nullptr);
    void close(const QString& id);
    void useProfile(const QString& key);
    void scheduleState(const QString& id);
    void placeActive();
    void activate(const std::optional<QString>& id, bool reduceMotion);
    void finishNavigation(const QString& id, const std::optional<QString>& error,
                          const std::optional<Json>& document = {});

    // The comment picker, injected at document ready in the main frame.
    static QString commentOverlayScript();
    // The page actions' script: a function expression of {operation, args}.
    static QString actionScript();
    // The page-error text of a failed page script: the thrown message the
    // wrapper caught, else a general one.
    static QString scriptMessage(const Json& outcome);
    void userContentControllerDidReceive(KeltoWebView* tab, const QString& handler, const Json& body);

    QCoro::Task<Json> handle(QString method, Json arguments);
    // Runs one page action in the tab's page, without waiting for its load.
    QCoro::Task<Json> perform(QString id, QString operation, Json args);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // KeltoWebPage::Delegate
    bool decideNavigation(KeltoWebView* tab, const QUrl& url, QWebEnginePage::NavigationType type,
                          bool isMainFrame) override;
    QWebEnginePage* createWindowFor(KeltoWebView* tab, QWebEnginePage::WebWindowType type) override;
    void processEnded(KeltoWebView* tab) override;
    void closedByPage(KeltoWebView* tab) override;
    QWidget* dialogWindow() override;

    void sendEvent(const char* method, const Json& arguments);
    void observe(KeltoWebView* tab);
    void sendState(const QString& id);
    void didFinish(KeltoWebView* tab);
    void downloadRequested(QWebEngineDownloadRequest* download);
    // A page asked for a new window: a tab of its own on the opener's store.
    void openPopup(KeltoWebView* opener, QWebEngineNewWindowRequest& request);
    bool officeTab(const QString& id) const { return m_officeOrigins.count(id) != 0; }
    bool isOfficeHostPage(KeltoWebView* tab) const;
    // Ends the tab's office calls as expired: their document is gone.
    void failOfficeCalls(const QString& id);
    bool secure(KeltoWebView* tab) const;
    QWidget* firstResponder() const;
    bool keyboardIn(const QWidget* area) const;
    QString hitName(const QPoint& containerPoint) const;

    Json layout(const Json& args);
    Json diagnostics() const;
    QCoro::Task<Json> navigate(QString id, QString url);
    // "snapshot", "click", "type", "scroll": waits for the page to load,
    // then runs the action in it.
    QCoro::Task<Json> pageAction(QString id, QString operation, Json args);
    // A trusted click at a point of the page in CSS pixels.
    void clickAtPage(KeltoWebView* tab, QPointF point);
    QCoro::Task<Json> screenshot(QString id);
    QCoro::Task<Json> officeInvoke(QString id, QString operation, Json payload);
    Json officeConfigure(const QString& id, const QString& origin);
    void input(bool enabled);
    void focusFlutter();
    void focusPage();
    void reclaimKeyboard(const QString& id);
    void harnessMouse(const Json& args);
    Json harnessPress(const Json& args);
    void harnessKeys(const QString& text);

    std::unique_ptr<MethodChannel> m_channel;
    KeltoGlassContainerView* m_container;
    QPointer<QWidget> m_flutterView;
    std::map<QString, KeltoWebView*> m_tabs;
    std::map<QString, QList<QMetaObject::Connection>> m_observations;
    QSet<QString> m_pendingState;
    QPointer<KeltoWebView> m_outgoingOfficeView;
    qint64 m_officeTransition = 0;
    std::optional<QString> m_activeId;
    KeltoBrowserStores m_stores;
    KeltoPopups m_popups;
    std::map<QString, bool> m_commentMode;
    std::map<QString, QUrl> m_officeOrigins;
    KeltoBrowserNavigation m_navigation;
    // The office calls waiting for their page's answer, by nonce.
    std::map<QString, std::pair<QString, KeltoBrowserReply>> m_officeReplies;
    QPointer<KeltoPageFade> m_switchFade;
    Timer m_outgoingRemoval;
    KeltoDownloads* m_downloads;
};

}  // namespace kelto
