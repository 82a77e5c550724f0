#pragma once

// The browser's downloads: each goes into the user's downloads folder under
// a name no file and no running download holds, reported as "started", then
// "finished" or "failed"; a finished file is marked with where it came from.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>

#include "engine/json.h"

class QWebEngineDownloadRequest;

namespace kelto {

class KeltoDownloads : public QObject {
    Q_OBJECT
public:
    // Sends a "download" event.
    using Report = std::function<void(Json)>;

    explicit KeltoDownloads(Report report, QObject* parent = nullptr);

    // The first downloads folder the desktop names, else "Downloads" in the
    // home folder.
    static QString folder();
    // The name a suggestion is saved under: its last path component
    // ("download" when that is empty, "." or ".."), then "stem n.ext" with
    // n = 2, 3, … while `taken` says the name is held.
    [[nodiscard]] static QString chooseName(const QString& suggested, const std::function<bool(const QString&)>& taken);
    // Whether anything sits at `path`, links not followed: a dangling link
    // holds its name too.
    static bool occupied(const QString& path);
    // Marks a downloaded file with its source and publisher in extended
    // attributes; false when the file system refuses them.
    static bool markQuarantined(const QString& path, const QUrl& source);

    // Takes the download of the tab `tabId` (empty: not a host tab), decides
    // its destination and starts it.
    void adopt(QWebEngineDownloadRequest* download, const QString& tabId);

    int running() const { return int(m_entries.size()); }

private:
    struct Entry {
        QString tabId;
        QString path;
        QUrl source;
    };
    void follow(QWebEngineDownloadRequest* download, const Entry& entry);
    void ended(QWebEngineDownloadRequest* download);

    Report m_report;
    std::map<QWebEngineDownloadRequest*, Entry> m_entries;
};

}  // namespace kelto
