#pragma once

// The design the studio edits: one Jorv app document held as its compact JSON
// text. Every editing operation is a pure function returning a new document;
// a refused one returns a document whose text equals the input, so the draft
// channel can tell "nothing happened" by comparing texts. The text is shared
// between copies, so keeping documents on the undo stack copies nothing.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/jorv/runtime/jorv_component_catalog.h"
#include "app/jorv/runtime/jorv_document.h"
#include "engine/json.h"

namespace kelto {

// Where a drop lands relative to its target node.
struct StudioPlacement {
    // After the target instead of before it.
    bool after = false;
    // As the target's last child, when the target is a container that may
    // hold one more level.
    bool inside = false;
};

class StudioDocument {
public:
    static constexpr int kMaxComponents = JorvDocument::kMaxNodes;
    static constexpr int kMaxPages = JorvDocument::kMaxPages;
    // Depth of the deepest list a node may sit in; a page's `nodes` is 0.
    static constexpr int kMaxDepth = JorvDocument::kMaxNodeDepth;
    // A drag source naming an existing node rather than a kind.
    static constexpr const char* kMovePrefix = "jorv-move:";

    // The new-design document: "未命名应用" with one empty page "main".
    static StudioDocument blank();
    // Wraps a JSON text as it is (a loaded draft's encoded document).
    explicit StudioDocument(std::string text);

    const std::string& text() const { return *m_text; }
    bool operator==(const StudioDocument& other) const { return m_text == other.m_text || text() == other.text(); }

    // Views, decoded afresh on every call.
    Json json() const;
    QString title() const;
    std::vector<Json> pages() const;
    // Every node of every page, pages in order, each tree in pre-order; its
    // length is the document's component count.
    std::vector<Json> nodes() const;

    // Decodes, lets `edit` change the map, encodes again.
    [[nodiscard]] StudioDocument change(const std::function<void(Json&)>& edit) const;

    // Appends a new node of `kind` to the page's top level. Throws
    // ArgumentError "Unknown component" for a kind outside `studioKinds`,
    // StateError "No element" when no page has that id.
    [[nodiscard]] StudioDocument insert(const QString& pageId, const QString& kind, const QString& newId) const;
    // The canvas's drop: `source` is a kind (a new node with `newId`) or
    // kMovePrefix + the id of a node to move; an empty target is the page.
    [[nodiscard]] StudioDocument place(const QString& pageId, const QString& source, const QString& targetId,
                                       StudioPlacement placement, const QString& newId) const;
    [[nodiscard]] StudioDocument moveNode(const QString& id, int delta) const;
    [[nodiscard]] StudioDocument removeNode(const QString& id) const;
    // A deep copy right after the node, every id in it taken from `idSource`,
    // parent first. Throws ArgumentError "Duplicate component ID" when the
    // source repeats an id.
    [[nodiscard]] StudioDocument duplicateNode(const QString& id, const std::function<QString()>& idSource) const;
    [[nodiscard]] StudioDocument removePage(const QString& pageId) const;
    // Replaces the given members of every node with that id.
    [[nodiscard]] StudioDocument updateNode(const QString& id, const Json& changes) const;
    [[nodiscard]] StudioDocument addTemplate(const QString& key, const QString& pageId) const;

private:
    // Like change, but `edit` may refuse (false), which keeps this document.
    StudioDocument changeIf(const std::function<bool(Json&)>& edit) const;

    std::shared_ptr<const std::string> m_text;
};

// Component kind → Chinese label: the runtime's catalog, used unchanged.
const JorvComponentLabels& studioKinds();

}  // namespace kelto
