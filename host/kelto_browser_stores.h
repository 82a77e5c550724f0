#pragma once

// The website-data stores of the browser tabs: an off-the-record profile for
// the empty key, a named profile per identifier, and the shared default
// profile for keys without one. A profile lives while its store is current
// or a page still uses it; the last page to go releases it.

#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

class QWebEngineProfile;

namespace kelto {

// One profile and its folder. Pages hold it through shared pointers, so it
// is deleted only after its last page.
class KeltoBrowserStore {
public:
    // `folder` empty: off the record.
    KeltoBrowserStore(const QString& storageName, const QString& folder);
    ~KeltoBrowserStore();
    KeltoBrowserStore(const KeltoBrowserStore&) = delete;
    KeltoBrowserStore& operator=(const KeltoBrowserStore&) = delete;

    QWebEngineProfile* profile() const { return m_profile; }
    const QString& folder() const { return m_folder; }
    bool persistent() const { return !m_folder.isEmpty(); }
    // Removes the folder once the profile is released.
    void removeFolderOnRelease() { m_removeFolder = true; }

private:
    QWebEngineProfile* m_profile;
    QString m_folder;
    bool m_removeFolder = false;
};

class KeltoBrowserStores {
public:
    KeltoBrowserStores();
    ~KeltoBrowserStores();

    // Version-5-marked identifier of the first 32 hexadecimal digits of a key.
    static std::optional<QUuid> uuidFromHex(const QString& key);
    // "$XDG_DATA_HOME/WendrixFlutter/Browser"; empty without a home folder.
    static QString browserFolder();

    const QString& profileKey() const { return m_profileKey; }
    // Chooses the store of `key` for tabs made from now on. The caller closes
    // every tab first. Leaving a non-empty key for the shared default store
    // wipes that store before anyone uses it again.
    void useProfile(const QString& key);
    // The current store, made on first use.
    std::shared_ptr<KeltoBrowserStore> current();
    // Removes the current store's data: at once when no page uses it, else
    // what a live profile can drop now and the folders when its last page goes.
    void clearData();
    // The folder of the current store, empty when it keeps nothing on disk.
    QString currentFolder() const;

private:
    std::shared_ptr<KeltoBrowserStore> open(const QString& storageName);
    // Deletes a store's folder once nothing uses it; true when it was gone.
    bool wipe(const QString& storageName);

    QString m_profileKey;
    QString m_storageName;  // empty: off the record
    std::shared_ptr<KeltoBrowserStore> m_current;
    // Named stores still alive through their pages.
    std::map<QString, std::weak_ptr<KeltoBrowserStore>> m_live;
};

}  // namespace kelto
