#pragma once

// What the shell needs of the account's Jorv service session. The Jorv host
// implements it; the shell makes one on first use through its
// `JorvFactory`, activates it on every account switch (and on the failed
// service's retry), shuts it down before the application exits and destroys
// it with the shell.

#include <QString>

#include <functional>
#include <optional>

#include <QCoroTask>

#include "app/accounts/account_storage_identity.h"
#include "engine/failure.h"
#include "engine/json.h"

namespace kelto {

class JorvServicePort {
public:
    using EventHandler = std::function<void(const Json& event)>;

    virtual ~JorvServicePort() = default;

    // "signedOut", "starting", "ready", "stopped", or a failure status.
    virtual QString status() const = 0;
    // Binds the service to the account (none: signed out, status "signedOut")
    // and emits "account.changed"; work of an older generation is dropped.
    virtual void activate(const std::optional<AccountStorageIdentity>& identity, qint64 generation) = 0;
    // One service method; fails with a Failure whose code is the service's
    // own ("SESSION_UNAVAILABLE", "SESSION_CHANGED", …).
    virtual QCoro::Task<Json> call(QString method, Json args) = 0;
    // Stops the service: status "stopped", then "account.changed".
    virtual QCoro::Task<void> shutdown() = 0;

    // The scope the service is bound to now, and its app instances (each an
    // object with "id", "title", "digest").
    virtual QString scope() const = 0;
    virtual Json instances() const = 0;

    // The event stream ({"event": …, "value": …}); one handler, replaced by
    // the next call, removed by an empty one.
    virtual void setEventHandler(EventHandler handler) = 0;
};

}  // namespace kelto
