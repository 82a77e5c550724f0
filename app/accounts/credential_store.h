#pragma once
// A store for one secret text value.
#include <QCoroTask>
#include <QString>
#include <optional>

namespace kelto {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // None when the item does not exist. `interactive` lets the system ask the user.
    virtual QCoro::Task<std::optional<QString>> read(bool interactive = false) const = 0;
    virtual QCoro::Task<void> write(QString value) const = 0;
    // No failure when the item is absent.
    virtual QCoro::Task<void> remove() const = 0;
};

}  // namespace kelto
