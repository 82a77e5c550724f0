#pragma once

#include <QString>

namespace kelto {

// 24 bytes from the secure random source as URL-safe Base64 without "=":
// 32 letters, digits, "-" and "_". The idempotency key of one save.
QString jorvRequestKey();

}  // namespace kelto
