#include "app/shell/absent_jorv.h"

namespace kelto {

namespace {

Failure unavailable() {
    return Failure(QStringLiteral("unavailable"), QStringLiteral("The Jorv service is not available"));
}

class AbsentJorvService final : public JorvServicePort {
public:
    QString status() const override { return m_status; }
    // The account is ignored. Activating after shutdown() turns "stopped" back into "signedOut".
    void activate(const std::optional<AccountStorageIdentity>&, qint64) override { m_status = "signedOut"; }
    QCoro::Task<Json> call(QString, Json) override {
        throw unavailable();
        // Never reached, but co_return makes this function a coroutine, so the failure is kept in
        // the task and raised where it is awaited, not at the call.
        co_return Json();
    }
    QCoro::Task<void> shutdown() override {
        m_status = "stopped";
        co_return;
    }
    QString scope() const override { return {}; }
    Json instances() const override { return Json::array(); }
    void setEventHandler(EventHandler) override {}

private:
    QString m_status = "signedOut";
};

class AbsentWindowCenter final : public JorvWindowCenterPort {
public:
    void setCallbacks(JorvWindowCenterCallbacks) override {}
    void focusMain() override {}
    QCoro::Task<void> openApp(QString) override {
        throw unavailable();
        // Needed for the same reason as in call() above: the failure travels in the task.
        co_return;
    }
    void showHome() override {}
};

class AbsentSharedChannel final : public JorvSharedChannelPort {
public:
    void bind(const std::optional<QString>&, const std::optional<QString>&) override {}
};

}  // namespace

std::unique_ptr<JorvServicePort> AbsentJorv::makeService() { return std::make_unique<AbsentJorvService>(); }

std::unique_ptr<JorvWindowCenterPort> AbsentJorv::makeWindowCenter(JorvServicePort&) {
    return std::make_unique<AbsentWindowCenter>();
}

std::unique_ptr<JorvSharedChannelPort> AbsentJorv::makeSharedChannel(JorvSharedCredentialLoader) {
    return std::make_unique<AbsentSharedChannel>();
}

}  // namespace kelto
