#include "app/conversation/untold_picks.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelto {

namespace {

struct Entry {
    const void* owner;
    UntoldPicks::Tell tell;
};

std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

auto find(const void* owner) {
    auto& entries = registry();
    return std::find_if(entries.begin(), entries.end(), [owner](const Entry& e) { return e.owner == owner; });
}

}  // namespace

void UntoldPicks::add(const void* owner, Tell tell) {
    if (find(owner) != registry().end()) return;
    registry().push_back({owner, std::move(tell)});
}

void UntoldPicks::remove(const void* owner) {
    auto it = find(owner);
    if (it != registry().end()) registry().erase(it);
}

bool UntoldPicks::contains(const void* owner) { return find(owner) != registry().end(); }

int UntoldPicks::size() { return int(registry().size()); }

void deliverUntoldPicks() {
    const std::vector<Entry> snapshot = registry();
    for (const Entry& entry : snapshot) {
        // A tell may have destroyed another menu: its entry is gone then,
        // and its captured owner must not be touched.
        if (!UntoldPicks::contains(entry.owner)) continue;
        entry.tell();
    }
}

}  // namespace kelto
