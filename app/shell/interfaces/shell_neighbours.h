#pragma once

// What the interface library's composition hands the shell: how to make the
// neighbours that live outside app/shell. The shell's state calls each maker
// once and owns what it makes; an empty maker, or one that makes nothing,
// leaves the absent form (Jorv "signedOut", no file space).

#include <functional>
#include <memory>

#include "app/shell/interfaces/file_space_factory.h"
#include "app/shell/interfaces/jorv_factory.h"

namespace kelto {

class Messenger;

struct ShellNeighbours {
    std::function<std::unique_ptr<JorvFactory>(Messenger* messenger)> jorv;
    std::function<std::unique_ptr<FileSpaceFactory>()> fileSpace;
};

}  // namespace kelto
