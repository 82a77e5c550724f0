#pragma once

// What the launch page and its overlay are given by the shell: the sign-in
// state as values and the actions as call-backs.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kelto {

struct AuthLaunchInputs {
    // No account is ready: the page is wanted on screen.
    bool active = true;
    // The sign-in state is known and the shell is not busy.
    bool ready = false;
    bool busy = false;
    bool browserSignInPending = false;
    // Blank counts as none.
    std::optional<QString> error;
    std::function<void()> signInWithBrowser;
    // Completes when the attempt is over.
    std::function<QCoro::Task<void>(QString email, QString password)> signInWithPassword;
    // Opens a page of the account service ("/reset/", "/register/").
    std::function<void(QString path)> openAccountPage;
    // Restores the saved login; empty unless the keychain failed.
    std::function<void()> retry;
    std::function<void()> reopenBrowserSignIn;
    std::function<void()> cancelBrowserSignIn;
};

}  // namespace kelto
