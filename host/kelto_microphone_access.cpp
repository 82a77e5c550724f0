/*
 * Supplies a microphone access that answers every request with yes, deferring the callback to the
 * event loop so that it never runs inside `request` itself.
 */
#include "host/kelto_microphone_access.h"

#include <QCoreApplication>
#include <QTimer>

namespace kelto {

KeltoMicrophoneAccess::~KeltoMicrophoneAccess() = default;

namespace {

class GrantingAccess final : public KeltoMicrophoneAccess {
public:
    void request(std::function<void(bool)> answer) override {
        QTimer::singleShot(0, QCoreApplication::instance(), [answer = std::move(answer)] { answer(true); });
    }
};

}  // namespace

std::shared_ptr<KeltoMicrophoneAccess> KeltoMicrophoneAccess::system() { return std::make_shared<GrantingAccess>(); }

}  // namespace kelto
