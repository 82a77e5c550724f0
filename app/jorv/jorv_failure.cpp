/*
 * Passes code and message on to the Failure base and joins them for display.
 */
#include "app/jorv/jorv_failure.h"

namespace kelto {

JorvFailure::JorvFailure(QString code, QString message) : Failure(std::move(code), std::move(message)) {}

QString JorvFailure::toString() const {
    if (message().isEmpty()) return code();
    return code() + QStringLiteral(": ") + message();
}

}  // namespace kelto
