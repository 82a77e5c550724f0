/*
 * Loads and saves preferences through a store held by value, queueing the saves on one chain that
 * idle() waits for.
 */
#include "app/shell/shell_preferences.h"

namespace kelto {

ShellPreferences::ShellPreferences(AppPreferencesStore store, RememberBackground rememberBackground)
    : m_store(std::move(store)), m_rememberBackground(std::move(rememberBackground)) {}

QCoro::Task<AppPreferences> ShellPreferences::load() const {
    // The copy lives in the coroutine, so the suspended read does not depend on this object.
    const AppPreferencesStore store = m_store;
    QCoro::Task<AppPreferences> loading = store.load();
    co_return co_await loading;
}

void ShellPreferences::persist(const ShellSettings& settings, const PreferenceChanges& changes) {
    // Built before queueing, so later edits to the settings cannot reach a save still waiting.
    const AppPreferences record = shellsettings::recordFor(settings, changes);
    m_saves.enqueue([store = m_store, record]() -> QCoro::Task<void> {
        QCoro::Task<void> saving = store.save(record);
        co_await saving;
    });
    if (changes.interfaceTheme && m_rememberBackground) m_rememberBackground(*changes.interfaceTheme);
}

QCoro::Task<void> ShellPreferences::idle() const {
    QCoro::Task<void> idle = m_saves.idle();
    co_await idle;
}

}  // namespace kelto
