// The named entry points of the interface library.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/filespace/space_shell_factory.h"
#include "app/jorv/jorv_shell_factory.h"
#include "app/shell/absent_jorv.h"
#include "app/shell/views/interface_main.h"
#include "engine/entry_points.h"

namespace {

// Until the studio and the Jorv runtime land, their engines show a plain page.
void showPlaceholder(kelto::EngineContext* context, const QString& title) {
    if (!context || !context->root) return;
    auto* layout = new QVBoxLayout(context->root);
    auto* label = new QLabel(title, context->root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

// The shell's neighbours: the account's Jorv service on the bundled runtime
// (the absent forms without one) and the file space.
kelto::ShellNeighbours shellNeighbours() {
    kelto::ShellNeighbours neighbours;
    neighbours.jorv = [](kelto::Messenger* messenger) {
        return kelto::JorvShellFactory::forBundle(messenger, std::make_unique<kelto::AbsentJorv>());
    };
    neighbours.fileSpace = []() -> std::unique_ptr<kelto::FileSpaceFactory> {
        return std::make_unique<kelto::SpaceShellFactory>();
    };
    return neighbours;
}

}  // namespace

KELTO_ENTRY_POINT void keltoMain(kelto::EngineContext* context) {
    // The task runs on; it ends itself when the interface is up.
    auto task = kelto::runInterfaceMain(context, shellNeighbours());
}

KELTO_ENTRY_POINT void jorvStudioMain(kelto::EngineContext* context) {
    showPlaceholder(context, QStringLiteral("Jorv Studio"));
}

KELTO_ENTRY_POINT void jorvApplicationMain(kelto::EngineContext* context) {
    showPlaceholder(context, QStringLiteral("Jorv"));
}
