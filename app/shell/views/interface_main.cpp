#include "app/shell/views/interface_main.h"

#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "app/accounts/app_preferences_store.h"
#include "app/accounts/startup_trace.h"
#include "app/conversation/views/reasoning_row.h"
#include "app/shell/startup_hooks.h"
#include "app/shell/views/kelto_app.h"
#include "engine/entry_points.h"

namespace kelto {

namespace {
// Preferences are a few hundred bytes. Waiting for a worker to read them let
// the window paint itself once more before the interface existed, a paint
// the first frame then painted over (5–15 ms of it); a file this small is
// read here instead, a larger one still on a worker.
constexpr qint64 kReadHereUpTo = qint64{64} * 1024;
}  // namespace

QCoro::Task<std::optional<AppPreferences>> readPreferencesEarly() {
    try {
        AppPreferencesStore store;
        if (QFileInfo(store.filePath()).size() <= kReadHereUpTo) co_return store.loadNow();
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
    installTimelineReasoningRow();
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
