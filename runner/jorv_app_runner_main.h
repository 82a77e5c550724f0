#pragma once

// The runner program's entry: keeps standard output as the pipe, sends
// everything else the process prints to standard error, and runs one
// JorvAppRunner until its window or its pipe ends.

#include "runner/jorv_guest_view.h"

namespace kelto {

class JorvAppRunnerMain {
public:
    // Returns the process's exit status (0).
    static int main(int argc, char** argv, JorvAppVariant variant, JorvGuestViewFactory factory);

    struct Descriptors {
        int input = -1;
        int output = -1;
    };
    // The output becomes a close-on-exec duplicate of descriptor 1, then
    // descriptor 1 a copy of 2; the input moves to a close-on-exec descriptor
    // and 0 reopens /dev/null, so no child process holds either pipe.
    // Nothing when descriptor 1 cannot be kept.
    static std::optional<Descriptors> takeStandardStreams();
};

}  // namespace kelto
