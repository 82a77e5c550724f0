#pragma once

// Watches every request of one page: blocks file reads outside the tab's
// file root, and notes plain http or ws subresources, which make the page
// not secure until its next main-frame commit.

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

#include <optional>

namespace kelto {

class KeltoPageRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    KeltoPageRequestInterceptor(std::optional<QString> fileRoot, QObject* parent);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    bool sawInsecureContent() const { return m_insecure; }
    // A main-frame navigation committed: what the old document loaded no
    // longer counts.
    void resetInsecureContent() { m_insecure = false; }

private:
    std::optional<QString> m_fileRoot;
    bool m_insecure = false;
};

}  // namespace kelto
