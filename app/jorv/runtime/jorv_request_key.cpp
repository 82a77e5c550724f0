/*
 * Makes a new random key on every call, throwing StateError when the random source fails.
 */
#include "app/jorv/runtime/jorv_request_key.h"

#include <QByteArray>

#include "engine/failure.h"
#include "engine/libcrypto.h"

namespace kelto {

QString jorvRequestKey() {
    QByteArray bytes(24, Qt::Uninitialized);
    if (!libcrypto::randomBytes(bytes.data(), size_t(bytes.size())))
        throw StateError(QStringLiteral("no secure random bytes"));
    // 24 bytes are eight groups of three, giving 8 * 4 = 32 characters.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace kelto
