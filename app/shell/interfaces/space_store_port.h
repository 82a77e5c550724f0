#pragma once

// The account's file-space store as the shell drives it: made beside the
// session file on an account switch, loaded, told about failed recordings,
// disposed when the account leaves (or its retired office work ends).

#include <QString>

#include <QCoroTask>

namespace kelto {

class SpaceStorePort {
public:
    virtual ~SpaceStorePort() = default;

    virtual QCoro::Task<void> load() = 0;
    // Shows a failed recording in the file space.
    virtual void reportSyncError(const QString& error) = 0;
    // The absolute path of an item's file.
    virtual QCoro::Task<QString> filePath(QString itemId) = 0;
    // Marks it disposed and lets its resources go; nothing works after it.
    virtual void dispose() = 0;
};

}  // namespace kelto
