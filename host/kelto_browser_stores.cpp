/*
 * Maps a profile key to a storage name and hands out the store behind it, creating the web engine
 * profile only when the store is first asked for. Ownership is shared: m_current and the pages
 * hold the store, m_live only watches it, and the last holder to let go runs the destructor.
 * Deleting data follows from that: a folder is removed directly only when no live store is found
 * for it, otherwise the store is flagged and its destructor removes the folder.
 */
#include "host/kelto_browser_stores.h"

#include <QDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "app/accounts/storage_paths.h"
#include "engine/diagnostics.h"
#include "engine/failure.h"

namespace kelto {

KeltoBrowserStore::KeltoBrowserStore(const QString& storageName, const QString& folder)
    : m_profile(storageName.isEmpty() ? new QWebEngineProfile() : new QWebEngineProfile(storageName)),
      m_folder(folder) {
    if (!folder.isEmpty()) {
        // A failure is only logged; the profile still gets its paths below.
        try {
            createPrivateFolders(folder);
        } catch (const Failure& failure) {
            diagnostic(QStringLiteral("browser store folder could not be made: ") + failure.message());
        }
        m_profile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
        m_profile->setCachePath(folder + QStringLiteral("/cache"));
        // Chromium writes its disk cache's index after the profile is gone,
        // which would bring a removed store's folder back.
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    }
}

KeltoBrowserStore::~KeltoBrowserStore() {
    // The profile goes first, as it works on files inside the folder.
    delete m_profile;
    if (m_removeFolder && !m_folder.isEmpty()) QDir(m_folder).removeRecursively();
}

std::optional<QUuid> KeltoBrowserStores::uuidFromHex(const QString& key) {
    QString digits;
    for (const QChar c : key.toLower()) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))) {
            digits.append(c);
        }
    }
    // Characters other than hex digits were skipped, so dashes do not matter, and digits past the
    // 32nd are ignored.
    if (digits.size() < 32) return std::nullopt;
    QByteArray bytes(16, '\0');
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        const int value = digits.mid(qsizetype{i} * 2, 2).toInt(&ok, 16);
        bytes[i] = char(ok ? value : 0);
    }
    // Sets the version to 5 and the variant bits to 10: 0xAB in byte 6 becomes 0x5B, 0xFF in byte
    // 8 becomes 0xBF. Keys that differ only in these six bits share a store.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x50);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

QString KeltoBrowserStores::browserFolder() {
    const auto data = appDataPathOrNull();
    return data ? *data + QStringLiteral("/Browser") : QString();
}

KeltoBrowserStores::KeltoBrowserStores() = default;
KeltoBrowserStores::~KeltoBrowserStores() = default;

void KeltoBrowserStores::useProfile(const QString& key) {
    if (key == m_profileKey) return;
    // Read before the key is replaced. It is false when coming from the empty key, and the default
    // store then keeps its data.
    const bool leftAccount = !m_profileKey.isEmpty();
    m_profileKey = key;
    // Released before the wipe below, so that a store without pages is already gone and its folder
    // can be deleted at once.
    m_current.reset();
    if (key.isEmpty()) {
        m_storageName.clear();
    } else if (const auto id = uuidFromHex(key)) {
        m_storageName = id->toString(QUuid::WithoutBraces);
    } else {
        m_storageName = QStringLiteral("default");
        // The shared store must not show the previous account's data.
        if (leftAccount) wipe(m_storageName);
    }
}

bool KeltoBrowserStores::wipe(const QString& storageName) {
    const auto found = m_live.find(storageName);
    if (found != m_live.end()) {
        if (const auto alive = found->second.lock()) {
            alive->removeFolderOnRelease();
            return false;
        }
        m_live.erase(found);
    }
    const QString base = browserFolder();
    // An empty storageName would name the folder of all stores here, so callers must pass a
    // non-empty one.
    if (!base.isEmpty()) QDir(base + QLatin1Char('/') + storageName).removeRecursively();
    return true;
}

std::shared_ptr<KeltoBrowserStore> KeltoBrowserStores::open(const QString& storageName) {
    if (storageName.isEmpty()) return std::make_shared<KeltoBrowserStore>(QString(), QString());
    const auto found = m_live.find(storageName);
    if (found != m_live.end()) {
        // Sharing the store that pages still hold avoids a second profile on the same folder.
        if (auto alive = found->second.lock()) return alive;
    }
    const QString base = browserFolder();
    // Without a home folder nothing can persist: keep the data in memory.
    if (base.isEmpty()) return std::make_shared<KeltoBrowserStore>(QString(), QString());
    auto store = std::make_shared<KeltoBrowserStore>(storageName, base + QLatin1Char('/') + storageName);
    m_live[storageName] = store;
    return store;
}

std::shared_ptr<KeltoBrowserStore> KeltoBrowserStores::current() {
    if (!m_current) m_current = open(m_storageName);
    return m_current;
}

QString KeltoBrowserStores::currentFolder() const {
    if (m_storageName.isEmpty()) return {};
    const QString base = browserFolder();
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + m_storageName;
}

void KeltoBrowserStores::clearData() {
    if (!m_current) {
        // The store was not opened since the last switch or clearing, but its folder may hold
        // earlier data.
        if (!m_storageName.isEmpty()) wipe(m_storageName);
        return;
    }
    // Only this object holds it: no page uses the store.
    if (m_current.use_count() == 1) {
        const bool persistent = m_current->persistent();
        // Set before the reset, because the destructor that the reset runs reads the flag.
        if (persistent) m_current->removeFolderOnRelease();
        m_current.reset();
        if (!m_storageName.isEmpty()) m_live.erase(m_storageName);
        return;
    }
    QWebEngineProfile* profile = m_current->profile();
    profile->cookieStore()->deleteAllCookies();
    profile->clearHttpCache();
    profile->clearAllVisitedLinks();
    if (m_current->persistent()) {
        // The pages keep it alive; the last to go takes the folder with it.
        m_current->removeFolderOnRelease();
        m_current.reset();
    }
}

}  // namespace kelto
