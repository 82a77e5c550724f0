#include "app/shell/views/interface_main.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "app/accounts/app_preferences_store.h"
#include "app/accounts/startup_trace.h"
#include "app/shell/startup_hooks.h"
#include "app/shell/views/kelto_app.h"
#include "engine/entry_points.h"

namespace kelto {

QCoro::Task<std::optional<AppPreferences>> readPreferencesEarly() {
    try {
        AppPreferencesStore store;
        auto load = store.load();
        co_return co_await load;
    } catch (const Failure&) {
        co_return std::nullopt;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> runInterfaceMain(EngineContext* context, ShellNeighbours neighbours) {
    StartupTrace::mark(QLatin1String(StartupTrace::kEntryStage));
    QPointer<QWidget> root = context->root;
    Messenger* messenger = context->messenger;
    startuphooks::installDesktopDiagnostics();
    startuphooks::registerJorvLicenses();
    auto read = readPreferencesEarly();
    const std::optional<AppPreferences> preferences = co_await read;
    StartupTrace::mark(QStringLiteral("preferences.ready"));
    if (!root) co_return;

    auto* app = new KeltoApp(preferences, root, messenger, std::move(neighbours));
    if (StartupTrace::enabled()) app->markFirstFrames();
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(app);
    app->show();
}

}  // namespace kelto
