/*
 * Edits an app document by decoding its JSON text, changing the decoded tree and encoding the
 * result as a new document. Most operations go through changeIf, which gives a lambda a private
 * tree: true encodes that tree, false drops it and returns the present document. The lambdas
 * search with small recursive helpers that follow a page's `nodes` list and the `children` lists
 * below it. Those helpers return raw pointers and references into the tree, so they must be used
 * before the list they point into is resized. Operations that insert, drop, duplicate or add a
 * template count components before they add any.
 */
#include "app/jorv/studio/studio_document.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

#include "app/jorv/studio/studio_templates.h"
#include "engine/failure.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

// Points at the string inside the node instead of copying it, so the result lasts only as long as
// that member is left alone. A missing or non-string id gives null, which hasId treats as no
// match.
const std::string* idOf(const Json& node) {
    if (!node.is_object()) return nullptr;
    const auto it = node.find("id");
    return it != node.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool hasId(const Json& node, const std::string& id) {
    const std::string* own = idOf(node);
    return own && *own == id;
}

Json* childrenOf(Json& node) {
    if (!node.is_object()) return nullptr;
    const auto it = node.find("children");
    return it != node.end() && it->is_array() ? &*it : nullptr;
}

// The cast drops const so that one lookup serves both overloads; the other overload only searches,
// so the node is not modified.
const Json* childrenOf(const Json& node) { return childrenOf(const_cast<Json&>(node)); }

Json* listMember(Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

Json* pagesOf(Json& doc) { return listMember(doc, "pages"); }
Json* nodesOf(Json& page) { return listMember(page, "nodes"); }

// Nodes of a list and below (objects only, as the `nodes` view counts them).
int countNodes(const Json* list) {
    if (!list) return 0;
    int n = 0;
    // An entry that is not an object is skipped and adds nothing to the count.
    for (const Json& node : *list) {
        if (!node.is_object()) continue;
        n += 1 + countNodes(childrenOf(node));
    }
    return n;
}

int componentCount(Json& doc) {
    int n = 0;
    if (Json* pages = pagesOf(doc)) {
        for (Json& page : *pages) n += countNodes(nodesOf(page));
    }
    return n;
}

// Every node of every page in pre-order, as `visit(node)`.
template <typename Visit>
void walkList(Json& list, const Visit& visit) {
    for (Json& node : list) {
        if (!node.is_object()) continue;
        // The visitor runs before `children` is looked up, so it may change the node's members,
        // but it must not resize the list being walked.
        visit(node);
        if (Json* children = childrenOf(node)) walkList(*children, visit);
    }
}

template <typename Visit>
void walkDocument(Json& doc, const Visit& visit) {
    if (Json* pages = pagesOf(doc)) {
        for (Json& page : *pages) {
            if (Json* nodes = nodesOf(page)) walkList(*nodes, visit);
        }
    }
}

Json& pageById(Json& doc, const std::string& id) {
    if (Json* pages = pagesOf(doc)) {
        for (Json& page : *pages) {
            if (hasId(page, id)) return page;
        }
    }
    // An unknown page is an exception rather than a quiet refusal, and it leaves changeIf before
    // anything is encoded.
    throw StateError(QStringLiteral("No element"));
}

// The page's top-level list, made an empty list when it is not one.
Json& topLevel(Json& page) {
    if (!nodesOf(page)) page["nodes"] = Json::array();
    return page["nodes"];
}

// Decided by the catalog's view of the kind, not by whether a `children` list is present; locate
// creates the list when a container lacks one.
bool isContainer(const Json& node) { return jorvContainerKinds().contains(jsonread::string(node, "kind")); }

bool isContainerKind(const QString& kind) { return jorvContainerKinds().contains(kind); }

Json newNode(const QString& kind, const QString& id) {
    Json node = Json::object();
    node["id"] = id.toStdString();
    node["kind"] = kind.toStdString();
    node["label"] = studioKinds().label(kind).value_or(QString()).toStdString();
    node["action"] = "none";
    node["target"] = "";
    node["props"] = Json::object();
    // Only container kinds get `children`, and heightOf depends on this: a new leaf has height 1,
    // a new container height 2.
    if (isContainerKind(kind)) node["children"] = Json::array();
    return node;
}

// 1 for a leaf, 2 for an empty container: a `children` member of any kind
// counts as one more level.
int heightOf(const Json& node) {
    // Starting at 1 for a `children` member makes an empty container as high as one holding a
    // single leaf (both 2). A container around an empty container gives 3.
    int deepest = node.is_object() && node.contains("children") ? 1 : 0;
    if (const Json* children = childrenOf(node)) {
        for (const Json& child : *children) deepest = std::max(deepest, heightOf(child));
    }
    return 1 + deepest;
}

bool containsId(const Json& node, const std::string& id) {
    if (hasId(node, id)) return true;
    if (const Json* children = childrenOf(node)) {
        for (const Json& child : *children) {
            if (containsId(child, id)) return true;
        }
    }
    return false;
}

// An insertion point: the list to insert into, that list's depth (0 for a page's `nodes`) and the
// position in it. The pointer refers to the decoded tree and is valid for that tree alone.
struct Spot {
    Json* list;
    int depth;
    std::size_t index;
};

// Searches depth first and stops at the first node with the target id. `depth` is the depth of
// `list`, so each descent passes one more.
std::optional<Spot> locate(Json& list, int depth, const std::string& target, StudioPlacement placement) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        Json& node = list[i];
        if (hasId(node, target)) {
            // `inside` wins over `after`, but only for a container whose child list would still be
            // within kMaxDepth. Otherwise the drop becomes a sibling, before or after the target.
            if (placement.inside && isContainer(node) && depth < StudioDocument::kMaxDepth) {
                if (!childrenOf(node)) node["children"] = Json::array();
                Json& children = node["children"];
                return Spot{&children, depth + 1, children.size()};
            }
            return Spot{&list, depth, i + (placement.after ? 1 : 0)};
        }
        if (Json* children = childrenOf(node)) {
            if (auto found = locate(*children, depth + 1, target, placement)) return found;
        }
    }
    return std::nullopt;
}

// Removes the moving node wherever it is; a removal before the destination
// index in the destination list itself moves that index back by one.
void detach(Json& list, const std::string& id, const Json* destination, std::size_t& index) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!hasId(list[i], id)) continue;
        list.erase(list.begin() + std::ptrdiff_t(i));
        // Moving A after B in [A, B, C] starts with index 2. Erasing A at 0 lowers it to 1, and
        // inserting there gives [B, A, C]; without the step A would land after C.
        if (&list == destination && i < index) --index;
        return;
    }
    for (Json& node : list) {
        if (Json* children = childrenOf(node)) detach(*children, id, destination, index);
    }
}

// Shifts the first match within its own list and never changes its parent. A whole level is
// checked before any child list is entered.
bool moveIn(Json& list, const std::string& id, int delta) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!hasId(list[i], id)) continue;
        Json node = std::move(list[i]);
        list.erase(list.begin() + std::ptrdiff_t(i));
        // The position is computed after the erase, so the list is one shorter and its size is a
        // valid end position. In [A, B, C], A with delta 1 goes to 1 of [B, C], giving [B, A, C];
        // a delta past either end stops at that end. The sum is made in 64 bits so a large delta
        // cannot overflow.
        const auto to = std::clamp<qint64>(qint64(i) + delta, 0, qint64(list.size()));
        list.insert(list.begin() + std::ptrdiff_t(to), std::move(node));
        return true;
    }
    for (Json& node : list) {
        if (Json* children = childrenOf(node)) {
            if (moveIn(*children, id, delta)) return true;
        }
    }
    return false;
}

bool removeIn(Json& list, const std::string& id) {
    // remove_if leaves unspecified values in the tail, so the tail has to be erased before the
    // loop below walks the list.
    const auto end = std::remove_if(list.begin(), list.end(), [&](const Json& node) { return hasId(node, id); });
    bool removed = end != list.end();
    list.erase(end, list.end());
    for (Json& node : list) {
        // The recursive call stands on the left of `||` so that it runs even when something was
        // already removed; swapped, matches in later branches would stay.
        if (Json* children = childrenOf(node)) removed = removeIn(*children, id) || removed;
    }
    return removed;
}

// Names a node by its list and position, so that a caller can insert next to it. Any insertion or
// removal in that list makes the index stale.
struct Found {
    Json* list;
    std::size_t index;
};

std::optional<Found> findNode(Json& list, const std::string& id) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (hasId(list[i], id)) return Found{&list, i};
        if (Json* children = childrenOf(list[i])) {
            if (auto found = findNode(*children, id)) return found;
        }
    }
    return std::nullopt;
}

// Copies a subtree, drawing the parent's id before those of its children. `ids` collects used ids
// across the recursion; duplicateNode fills it with the document's ids first, so a clash with an
// existing node throws as well as a repeat within the copy.
Json cloneNode(const Json& node, const std::function<QString()>& idSource, QSet<QString>& ids) {
    Json copy = node;
    const QString id = idSource();
    if (ids.contains(id)) throw ArgumentError(QStringLiteral("Duplicate component ID"));
    ids.insert(id);
    copy["id"] = id.toStdString();
    if (const Json* children = childrenOf(node)) {
        Json cloned = Json::array();
        for (const Json& child : *children) cloned.push_back(cloneNode(child, idSource, ids));
        copy["children"] = std::move(cloned);
    }
    return copy;
}

// Numbers nodes in pre-order with one counter shared through the recursion, so ids do not repeat
// within the page. For page id "p2", a container with two children followed by a sibling gives
// p2_0, p2_1, p2_2 and p2_3.
void renumber(Json& list, const std::string& pageId, int& counter) {
    for (Json& node : list) {
        if (!node.is_object()) continue;
        node["id"] = pageId + '_' + std::to_string(counter++);
        if (Json* children = childrenOf(node)) renumber(*children, pageId, counter);
    }
}

Json blankJson() {
    Json page = Json::object();
    page["id"] = "main";
    page["title"] = "首页";
    page["nodes"] = Json::array();
    Json doc = Json::object();
    doc["spec"] = JorvDocument::kSpec;
    doc["title"] = "未命名应用";
    doc["requirement"] = "";
    doc["layout"] = "adaptive";
    doc["pages"] = Json::array({std::move(page)});
    return doc;
}

}  // namespace

// The text is stored without being parsed, so malformed JSON comes to light when json() is first
// called, not here.
StudioDocument::StudioDocument(std::string text) {
    // The encoder grows its string as it goes; an undo entry keeps just the text.
    text.shrink_to_fit();
    m_text = std::make_shared<const std::string>(std::move(text));
}

StudioDocument StudioDocument::blank() { return StudioDocument(dumpJson(blankJson())); }

Json StudioDocument::json() const { return parseJson(std::string_view(*m_text)); }

QString StudioDocument::title() const { return jsonread::string(json(), "title"); }

std::vector<Json> StudioDocument::pages() const {
    Json doc = json();
    std::vector<Json> out;
    if (Json* pages = pagesOf(doc)) {
        for (Json& page : *pages) {
            // Moving the page out is fine because `doc` is a fresh decode that is dropped on
            // return. Entries that are not objects are left out.
            if (page.is_object()) out.push_back(std::move(page));
        }
    }
    return out;
}

std::vector<Json> StudioDocument::nodes() const {
    Json doc = json();
    std::vector<Json> out;
    // Each entry is a full copy with its own `children`, so a nested node appears both as an entry
    // and inside its ancestors' entries.
    walkDocument(doc, [&](const Json& node) { out.push_back(node); });
    return out;
}

// Encodes again whatever `edit` did. Where a refusal must give back the very same text, changeIf
// is the one to use.
StudioDocument StudioDocument::change(const std::function<void(Json&)>& edit) const {
    Json doc = json();
    edit(doc);
    return StudioDocument(dumpJson(doc));
}

// `edit` may change the tree and still return false, since the tree is then thrown away. Returning
// *this also shares the text pointer, so operator== succeeds without comparing characters.
StudioDocument StudioDocument::changeIf(const std::function<bool(Json&)>& edit) const {
    Json doc = json();
    if (!edit(doc)) return *this;
    return StudioDocument(dumpJson(doc));
}

StudioDocument StudioDocument::insert(const QString& pageId, const QString& kind, const QString& newId) const {
    if (!studioKinds().contains(kind)) throw ArgumentError(QStringLiteral("Unknown component"));
    return changeIf([&](Json& doc) {
        // The page is looked up before the limit is checked, so an unknown page throws even when
        // the document is full.
        Json& page = pageById(doc, pageId.toStdString());
        if (componentCount(doc) >= kMaxComponents) return false;
        topLevel(page).push_back(newNode(kind, newId));
        return true;
    });
}

StudioDocument StudioDocument::place(const QString& pageId, const QString& source, const QString& targetId,
                                     StudioPlacement placement, const QString& newId) const {
    const QString prefix = QString::fromLatin1(kMovePrefix);
    const bool moving = source.startsWith(prefix);
    const std::string movingId = moving ? source.mid(prefix.size()).toStdString() : std::string();
    const std::string target = targetId.toStdString();
    return changeIf([&](Json& doc) {
        Json node;
        if (!moving) {
            // Unlike insert, an unknown kind is refused quietly here. The component limit applies
            // to new nodes only, because a move leaves the count as it was.
            if (!studioKinds().contains(source) || componentCount(doc) >= kMaxComponents) return false;
            node = newNode(source, newId);
        } else {
            bool found = false;
            walkDocument(doc, [&](const Json& each) {
                // The walk cannot be stopped early, so `found` keeps the first match. The node is
                // copied because the original is erased further down.
                if (!found && hasId(each, movingId)) {
                    node = each;
                    found = true;
                }
            });
            // A node cannot be dropped on itself or on one of its descendants: detaching it would
            // take the destination list away with it.
            if (!found || (!target.empty() && containsId(node, target))) return false;
        }

        Json& page = pageById(doc, pageId.toStdString());
        std::optional<Spot> spot;
        if (target.empty()) {
            Json& list = topLevel(page);
            spot = Spot{&list, 0, list.size()};
        } else {
            spot = locate(topLevel(page), 0, target, placement);
        }
        // The depth plus height minus 1 is the deepest list the node would bring. At depth
        // kMaxDepth a leaf (height 1) just fits, while an empty container (height 2) reaches
        // kMaxDepth + 1 and is refused.
        if (!spot || spot->depth + heightOf(node) - 1 > kMaxDepth) return false;

        // The old node is detached only after all refusals are past and the spot is known. The
        // removal covers every page, as a move may cross pages, and detach corrects spot->index
        // when the source and destination lists are the same.
        if (moving) {
            if (Json* pages = pagesOf(doc)) {
                for (Json& each : *pages) {
                    if (Json* nodes = nodesOf(each)) detach(*nodes, movingId, spot->list, spot->index);
                }
            }
        }
        Json& list = *spot->list;
        const std::size_t at = std::min(spot->index, list.size());
        list.insert(list.begin() + std::ptrdiff_t(at), std::move(node));
        return true;
    });
}

StudioDocument StudioDocument::moveNode(const QString& id, int delta) const {
    const std::string wanted = id.toStdString();
    return changeIf([&](Json& doc) {
        if (Json* pages = pagesOf(doc)) {
            for (Json& page : *pages) {
                Json* nodes = nodesOf(page);
                // Stops at the first page that holds the node. A node already at the end it is
                // pushed towards still counts as found and is put back where it was.
                if (nodes && moveIn(*nodes, wanted, delta)) return true;
            }
        }
        return false;
    });
}

// Removes matching nodes on all pages together with everything below them; with no match the same
// document is returned.
StudioDocument StudioDocument::removeNode(const QString& id) const {
    const std::string wanted = id.toStdString();
    return changeIf([&](Json& doc) {
        bool removed = false;
        if (Json* pages = pagesOf(doc)) {
            for (Json& page : *pages) {
                if (Json* nodes = nodesOf(page)) removed = removeIn(*nodes, wanted) || removed;
            }
        }
        return removed;
    });
}

StudioDocument StudioDocument::duplicateNode(const QString& id, const std::function<QString()>& idSource) const {
    const std::string wanted = id.toStdString();
    return changeIf([&](Json& doc) {
        QSet<QString> ids;
        int count = 0;
        walkDocument(doc, [&](const Json& node) {
            ++count;
            // The ids of the whole document are gathered, not just those of one page, so the
            // copy's ids are checked against all of them.
            if (const std::string* own = idOf(node)) ids.insert(jsonToQString(*own));
        });
        Json* pages = pagesOf(doc);
        if (!pages) return false;
        for (Json& page : *pages) {
            Json* nodes = nodesOf(page);
            const auto found = nodes ? findNode(*nodes, wanted) : std::nullopt;
            if (!found) continue;
            const Json& original = (*found->list)[found->index];
            // The copy adds the node itself plus its descendants: a container with two leaves
            // needs room for 3. Depth needs no check, since the copy goes into the same list with
            // the same height.
            if (count + 1 + countNodes(childrenOf(original)) > kMaxComponents) return false;
            // The copy is finished before the insertion, because growing the list can invalidate
            // `original`.
            Json copy = cloneNode(original, idSource, ids);
            found->list->insert(found->list->begin() + std::ptrdiff_t(found->index + 1), std::move(copy));
            return true;
        }
        return false;
    });
}

StudioDocument StudioDocument::removePage(const QString& pageId) const {
    const std::string wanted = pageId.toStdString();
    return changeIf([&](Json& doc) {
        Json* pages = pagesOf(doc);
        // A document with a single page keeps it, so the request is refused.
        if (!pages || pages->size() < 2) return false;
        const auto end = std::remove_if(pages->begin(), pages->end(), [&](const Json& p) { return hasId(p, wanted); });
        if (end == pages->end()) return false;
        pages->erase(end, pages->end());
        // Nodes on the remaining pages that navigate to the removed page are reset to no action,
        // otherwise they would point at a page that is gone.
        walkDocument(doc, [&](Json& node) {
            if (jsonread::string(node, "action") == QLatin1String("navigate") &&
                jsonread::string(node, "target").toStdString() == wanted) {
                node["action"] = "none";
                node["target"] = "";
            }
        });
        return true;
    });
}

StudioDocument StudioDocument::updateNode(const QString& id, const Json& changes) const {
    if (!changes.is_object()) return *this;
    const std::string wanted = id.toStdString();
    return changeIf([&](Json& doc) {
        bool matched = false;
        walkDocument(doc, [&](Json& node) {
            if (!hasId(node, wanted)) return;
            matched = true;
            // Members are replaced whole, not merged: changes of {"props": {"a": 1}} drop any
            // other entry the node had in `props`. Members not named in `changes` stay as they
            // are.
            for (const auto& [key, value] : changes.items()) node[key] = value;
        });
        return matched;
    });
}

StudioDocument StudioDocument::addTemplate(const QString& key, const QString& pageId) const {
    const Json& templates = studioTemplates();
    const auto found = templates.find(key.toStdString());
    // An unknown template key changes nothing and raises no error.
    if (found == templates.end()) return *this;
    return changeIf([&](Json& doc) {
        Json* pages = pagesOf(doc);
        if (!pages || pages->size() >= std::size_t(kMaxPages)) return false;
        // Works on a copy, as the template table is shared and must keep its own ids. `nodes`
        // refers into this copy, so it has to be used before the page is moved into the list.
        Json page = *found;
        Json& nodes = page["nodes"];
        // The runtime refuses a document past the component limit, so a
        // template that does not fit is refused like any other insertion.
        if (componentCount(doc) + countNodes(&nodes) > kMaxComponents) return false;
        int counter = 0;
        renumber(nodes, pageId.toStdString(), counter);
        page["id"] = pageId.toStdString();
        pages->push_back(std::move(page));
        return true;
    });
}

const JorvComponentLabels& studioKinds() { return jorvComponentLabels(); }

}  // namespace kelto
