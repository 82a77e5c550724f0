#pragma once

// Serves one web-kind Jorv app package to one web guest view under the
// private scheme "jorv-kuv": the package's text assets from memory and an
// index page made here. Each view makes its own, with an origin of its own;
// once switched off it refuses everything.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

#include "engine/json.h"

namespace kelto {

// Registers the scheme "jorv-kuv" with the web engine. Runs once, before
// the QApplication exists (with Qt::AA_ShareOpenGLContexts set).
void registerJorvKuvScheme();

class KuvPackageResources final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr const char* kScheme = "jorv-kuv";
    // Accepted assets together may hold this many UTF-8 bytes.
    static constexpr qint64 kMaxAssetBytes = 25'165'824;
    static const char* const kContentSecurityPolicy;

    // `package` as the view got it; only "assets" and "title" are read.
    explicit KuvPackageResources(const Json& package, QObject* parent = nullptr);
    ~KuvPackageResources() override;

    const QString& origin() const { return m_origin; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

    // Active, scheme "jorv-kuv", host the origin, no user, password or port.
    bool owns(const QUrl& url) const;
    // "jorv-kuv://<origin>/index.html".
    QUrl indexUrl() const;

    struct Asset {
        // The MIME type followed by "; charset=utf-8".
        QByteArray contentType;
        QByteArray bytes;
    };
    // What a load of `url` gets; nothing is a 404.
    std::optional<Asset> serve(const QUrl& url) const;

    // Accepted asset paths, "index.html" among them.
    QStringList paths() const { return m_assets.keys(); }

    static QByteArray mimeTypeOf(const QString& path);
    static QString escapeTitle(const QString& title);
    static QByteArray indexPage(const QString& title);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void accept(const Json& package);

    QString m_origin;
    QHash<QString, QByteArray> m_assets;
    bool m_active = true;
};

}  // namespace kelto
