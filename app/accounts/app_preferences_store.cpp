#include "app/accounts/app_preferences_store.h"

#include <QFile>
#include <QFileInfo>

#include "app/accounts/storage_paths.h"
#include "engine/atomic_write.h"
#include "engine/clock.h"
#include "engine/failure.h"
#include "engine/text.h"
#include "engine/worker.h"

namespace kelto {

AppPreferencesStore::AppPreferencesStore() = default;
AppPreferencesStore::AppPreferencesStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString AppPreferencesStore::filePath() const {
    return m_filePath.isEmpty() ? appDataEntry(QStringLiteral("preferences.json")) : m_filePath;
}

AppPreferences AppPreferencesStore::loadNow() const {
    const QString path = filePath();
    QFile file(path);
    if (!file.exists()) return AppPreferences();
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(QStringLiteral("Cannot read file"), path, file.errorString());
    }
    // Read as UTF-8 text: a bad byte is a format error, not a replacement.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) throw FormatError(QStringLiteral("Invalid UTF-8 in ") + path);
    if (text::isBlank(text)) return AppPreferences();
    const Json root = parseJson(bytes);
    if (!root.is_object()) throw FormatError(QStringLiteral("Preferences root must be a JSON object"));
    return AppPreferences::fromJson(root);
}

namespace {
void writePreferences(const QString& path, const AppPreferences& preferences, qint64 epochMicros) {
    // The application data folder is private; the file keeps the system's mode.
    createPrivateFolders(QFileInfo(path).absolutePath());
    QByteArray bytes = dumpJsonBytes(preferences.toJson(), 2);
    bytes.append('\n');
    // The mode stays what the system gives a new file.
    writeFileAtomically(path, bytes, {temporarySiblingPath(path, epochMicros), 0666, {}});
}
}  // namespace

void AppPreferencesStore::saveNow(const AppPreferences& preferences) const {
    writePreferences(filePath(), preferences, Clock::current().epochMicros());
}

QCoro::Task<AppPreferences> AppPreferencesStore::load() const {
    const AppPreferencesStore copy = *this;
    auto task = runOnWorker([copy] { return copy.loadNow(); });
    co_return co_await task;
}

QCoro::Task<void> AppPreferencesStore::save(AppPreferences preferences) const {
    // Path and time stamp are taken here, on the calling thread.
    const QString path = filePath();
    const qint64 micros = Clock::current().epochMicros();
    auto task = runOnWorker([path, preferences, micros] { writePreferences(path, preferences, micros); });
    co_await task;
}

}  // namespace kelto
