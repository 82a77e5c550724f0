#include "app/jorv/runtime/jorv_request_key.h"

#include <QByteArray>

#include <openssl/rand.h>

#include "engine/failure.h"

namespace kelto {

QString jorvRequestKey() {
    QByteArray bytes(24, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw StateError(QStringLiteral("no secure random bytes"));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace kelto
