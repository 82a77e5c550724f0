// kelto-jorv-app: one web-kind Jorv app in a window of its own.

#include "runner/jorv_app_runner_main.h"

int main(int argc, char** argv) {
    return kelto::JorvAppRunnerMain::main(argc, argv, kelto::JorvAppVariant::Web,
                                          kelto::JorvPlaceholderGuestView::factory());
}
