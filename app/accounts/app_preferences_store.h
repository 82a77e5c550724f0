#pragma once

#include <QCoroTask>
#include <QString>

#include "app/accounts/app_preferences.h"

namespace kelto {

// Reads and writes "preferences.json" in the application data folder. The
// disk work runs on a worker thread; the interface thread only awaits it.
class AppPreferencesStore {
public:
    // The file in the application data folder (resolved at each call).
    AppPreferencesStore();
    // Tests: a given file.
    explicit AppPreferencesStore(QString filePath);

    // Defaults for a missing or blank file; throws FormatError for text that
    // is not JSON or a root that is not an object, FileSystemError when the
    // file cannot be read.
    QCoro::Task<AppPreferences> load() const;
    // Replaces the file whole; the previous file stays complete on failure.
    QCoro::Task<void> save(AppPreferences preferences) const;

    // The same work, on the calling thread.
    AppPreferences loadNow() const;
    void saveNow(const AppPreferences& preferences) const;

    QString filePath() const;

private:
    QString m_filePath;
};

}  // namespace kelto
