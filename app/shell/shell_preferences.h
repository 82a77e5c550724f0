#pragma once

// The shell's side of "preferences.json": loading a record, and writing a
// whole record for every changed setting. Saves land one after another in
// the order asked for, so an older record never replaces a newer one;
// callers do not wait for them.

#include <functional>

#include <QCoroTask>

#include "app/accounts/app_preferences_store.h"
#include "app/shell/session_write_chain.h"
#include "app/shell/shell_settings.h"

namespace kelto {

class ShellPreferences {
public:
    using RememberBackground = std::function<void(InterfaceTheme)>;

    ShellPreferences(AppPreferencesStore store, RememberBackground rememberBackground);

    QCoro::Task<AppPreferences> load() const;
    // `persistAppPreferences`: the record of `settings` with `changes`
    // applied, saved; the launch background only when a theme is given.
    void persist(const ShellSettings& settings, const PreferenceChanges& changes);
    // Completes when every save asked for so far has ended.
    QCoro::Task<void> idle() const;
    const AppPreferencesStore& store() const { return m_store; }

private:
    AppPreferencesStore m_store;
    RememberBackground m_rememberBackground;
    SessionWriteChain m_saves{QStringLiteral("preferences save")};
};

}  // namespace kelto
