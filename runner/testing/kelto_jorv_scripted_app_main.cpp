// Test equipment: the web runner whose guest is scripted by its package.

#include "runner/jorv_app_runner_main.h"
#include "runner/testing/jorv_scripted_guest_view.h"

int main(int argc, char** argv) {
    return kelto::JorvAppRunnerMain::main(argc, argv, kelto::JorvAppVariant::Web,
                                          kelto::JorvScriptedGuestView::factory());
}
