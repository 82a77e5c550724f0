#pragma once
// The few sentences a user ever sees for a failed sign-in, sign-out or load.
#include <QString>
#include <exception>

namespace kelto {

// A channel error with the code "keychain_unavailable".
bool isKeychainUnavailable(const std::exception& failure);
bool isKeychainUnavailable(const std::exception_ptr& failure);
QString safeAccountErrorMessage(const std::exception& failure);
// The same for a caught exception_ptr (what a coroutine hands over).
QString safeAccountErrorMessage(const std::exception_ptr& failure);

}  // namespace kelto
