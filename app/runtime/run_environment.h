#pragma once

// The variables a runtime process gets on top of the application's own
// environment, kept in the order they were added; setting a name again
// replaces its value in place.

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <utility>

#include "app/accounts/account_service_settings.h"
#include "engine/json.h"

namespace kelto {

class RunEnvironment {
public:
    void set(const QString& name, const QString& value);
    void add(const RunEnvironment& other);
    void add(const QList<std::pair<QString, QString>>& pairs);
    std::optional<QString> value(const QString& name) const;
    const QList<std::pair<QString, QString>>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // An object of texts in insertion order.
    Json toJson() const;
    // `base` with these variables on top.
    QProcessEnvironment appliedTo(QProcessEnvironment base) const;

    bool operator==(const RunEnvironment&) const = default;

private:
    QList<std::pair<QString, QString>> m_entries;
};

namespace runenv {

// The first value whose trimmed form is not empty, trimmed.
std::optional<QString> firstNonEmptyString(const QList<std::optional<QString>>& values);

// The API address for an account base address: the maker's API address for
// the maker's own hosts, else the base address itself; nothing when blank.
std::optional<QString> zemtrelApiBaseUrlFor(const std::optional<QString>& baseUrl,
                                            const AccountServiceSettings& settings);

// The account variables of a run. With any input present, every inherited
// account and web variable is blanked first.
RunEnvironment zemtrelRuntimeEnvironment(const std::optional<QString>& accessToken,
                                         const std::optional<QString>& apiKey, const std::optional<QString>& baseUrl,
                                         const AccountServiceSettings& settings);

}  // namespace runenv
}  // namespace kelto
