/*
 * Turns the exception that ended a detached task into a one-line diagnostic.
 */
#include "engine/detach.h"

#include "engine/diagnostics.h"
#include "engine/failure.h"

namespace kelto::detail {

void reportDetachedFailure(const QString& what, const std::exception_ptr& failure) {
    QString text;
    try {
        // Rethrowing is how the handlers below learn the exception's type; `failure` must not be
        // null.
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        text = f.toString();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("an unknown failure");
    }
    diagnostic(what + QStringLiteral(" failed: ") + text);
}

}  // namespace kelto::detail
