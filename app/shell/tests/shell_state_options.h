#pragma once
// The options every shell-state test starts from: its messenger, the account,
// Jorv and file-space fakes, and a preferences file of its own.

#include <QString>

#include "app/shell/kelto_shell_state.h"

namespace kelto::test {

inline KeltoShellStateOptions shellStateOptions(Messenger* messenger, AuthService* auth, JorvFactory* jorv,
                                                FileSpaceFactory* fileSpace, const QString& preferencesPath) {
    KeltoShellStateOptions options;
    options.messenger = messenger;
    options.auth = auth;
    options.jorv = jorv;
    options.fileSpace = fileSpace;
    options.preferencesStore = AppPreferencesStore(preferencesPath);
    options.initialPreferences = AppPreferences{};
    return options;
}

}  // namespace kelto::test
