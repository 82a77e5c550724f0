#pragma once

// Asks that a large, not yet written block be backed by large pages where
// the system has them (Linux's transparent huge pages). On a virtual machine
// each first write of a 4 KiB page is costly; a 30 MiB text written into
// 2 MiB pages takes some fifteen such faults instead of 7,700. Elsewhere it
// does nothing.

#include <cstddef>

namespace kelto::largepages {

void prefer(void* data, std::size_t size);

}  // namespace kelto::largepages
