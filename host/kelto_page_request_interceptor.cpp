/*
 * Checks each request as it is made: file URLs are allowed or blocked by root, and other
 * subresources may set a flag that stays until it is reset.
 */
#include "host/kelto_page_request_interceptor.h"

#include <QWebEngineUrlRequestInfo>

#include "host/kelto_browser_url_rules.h"

namespace kelto {

KeltoPageRequestInterceptor::KeltoPageRequestInterceptor(std::optional<QString> fileRoot, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_fileRoot(std::move(fileRoot)) {}

void KeltoPageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        // Without a root, every file request is blocked.
        if (!m_fileRoot || !browserurl::insideRoot(url, *m_fileRoot)) info.block(true);
        return;
    }
    // The main frame's own address is left out; https and wss never count.
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))) {
        m_insecure = true;
    }
}

}  // namespace kelto
