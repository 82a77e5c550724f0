#include "host/kelto_downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace kelto {

namespace {

// Chromium's part of a download still being written; a failed one leaves it.
const QLatin1String kPartSuffix(".download");

// Qt names most of Chromium's reasons, but not all: a transfer cut short
// came back as "canceled by the user".
QString failureText(const QWebEngineDownloadRequest* download) {
    const auto reason = download->interruptReason();
    if (QMetaEnum::fromType<QWebEngineDownloadRequest::DownloadInterruptReason>().valueToKey(int(reason))) {
        return download->interruptReasonString();
    }
    switch (int(reason)) {
        case 38: return QStringLiteral("The download was cut off before it was complete");
        case 39: return QStringLiteral("The server redirected the download to another origin");
        default: return QStringLiteral("Download failed");
    }
}

}  // namespace

KeltoDownloads::KeltoDownloads(Report report, QObject* parent) : QObject(parent), m_report(std::move(report)) {}

QString KeltoDownloads::folder() {
    const QString named = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!named.isEmpty()) return QDir::cleanPath(named);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/Downloads"));
}

QString KeltoDownloads::chooseName(const QString& suggested, const std::function<bool(const QString&)>& taken) {
    // Folder parts never count, whichever separator the page used.
    QString name = suggested.section(QLatin1Char('/'), -1);
    if (name == QLatin1String(".") || name == QLatin1String("..")) name.clear();
    if (name.isEmpty()) name = QStringLiteral("download");
    if (!taken(name)) return name;
    // The extension is what follows the last dot, unless that dot begins the
    // name: ".profile" has none.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        QString candidate = stem + QLatin1Char(' ') + QString::number(n) + extension;
        if (!taken(candidate)) return candidate;
    }
}

bool KeltoDownloads::occupied(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool KeltoDownloads::markQuarantined(const QString& path, const QUrl& source) {
    const QByteArray file = QFile::encodeName(path);
    bool ok = true;
    if (!source.isEmpty()) {
        const QByteArray origin = source.toString(QUrl::FullyEncoded).toUtf8();
        ok = ::setxattr(file.constData(), "user.xdg.origin.url", origin.constData(), size_t(origin.size()), 0) == 0;
    }
    static constexpr char kPublisher[] = "Kelto";
    ok = ::setxattr(file.constData(), "user.xdg.publisher", kPublisher, sizeof kPublisher - 1, 0) == 0 && ok;
    return ok;
}

void KeltoDownloads::adopt(QWebEngineDownloadRequest* download, const QString& tabId) {
    // Chromium resumes a transfer cut off by the network by itself, and Qt
    // asks again with a new request of the same id: it keeps its file and
    // has started already.
    for (auto found = m_entries.begin(); found != m_entries.end(); ++found) {
        QWebEngineDownloadRequest* earlier = found->first;
        if (earlier == download || earlier->id() != download->id()) continue;
        Entry entry = found->second;
        earlier->disconnect(this);
        m_entries.erase(found);
        follow(download, entry);
        return;
    }
    const QString directory = folder();
    QDir().mkpath(directory);
    // A running download's name is taken although its file may not exist
    // yet: two of one name at once would otherwise share a file.
    const QString name = chooseName(download->suggestedFileName(), [&](const QString& candidate) {
        const QString path = directory + QLatin1Char('/') + candidate;
        // A failed download's part keeps its name too: the next one of that
        // name would write its part over it.
        if (occupied(path) || occupied(path + kPartSuffix)) return true;
        for (const auto& [other, entry] : m_entries) {
            if (entry.path == path) return true;
        }
        return false;
    });
    const Entry entry{tabId, directory + QLatin1Char('/') + name, download->url()};
    m_report(Json{{"id", tabId.toStdString()},
                  {"name", name.toStdString()},
                  {"path", entry.path.toStdString()},
                  {"status", "started"}});
    follow(download, entry);
}

void KeltoDownloads::follow(QWebEngineDownloadRequest* download, const Entry& entry) {
    m_entries[download] = entry;
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, [this, download] { ended(download); });
    connect(download, &QObject::destroyed, this, [this, download] { m_entries.erase(download); });
    const QFileInfo file(entry.path);
    download->setDownloadDirectory(file.path());
    download->setDownloadFileName(file.fileName());
    download->accept();
}

void KeltoDownloads::ended(QWebEngineDownloadRequest* download) {
    const auto state = download->state();
    if (state != QWebEngineDownloadRequest::DownloadCompleted &&
        state != QWebEngineDownloadRequest::DownloadCancelled &&
        state != QWebEngineDownloadRequest::DownloadInterrupted) {
        return;
    }
    const auto found = m_entries.find(download);
    if (found == m_entries.end()) return;
    const Entry entry = found->second;
    m_entries.erase(found);
    Json event{{"id", entry.tabId.toStdString()},
               {"name", QFileInfo(entry.path).fileName().toStdString()},
               {"path", entry.path.toStdString()}};
    if (state == QWebEngineDownloadRequest::DownloadCompleted) {
        // A file system without user attributes keeps the file unmarked.
        (void)markQuarantined(entry.path, entry.source);
        event["status"] = "finished";
    } else {
        event["status"] = "failed";
        event["message"] = failureText(download).toStdString();
    }
    m_report(std::move(event));
}

}  // namespace kelto
