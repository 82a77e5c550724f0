// kelto-jorv-flutter-app: one natively rendered Jorv app in a window of its own.

#include "runner/jorv_app_runner_main.h"

int main(int argc, char** argv) {
    return kelto::JorvAppRunnerMain::main(argc, argv, kelto::JorvAppVariant::Flutter,
                                          kelto::JorvPlaceholderGuestView::factory());
}
