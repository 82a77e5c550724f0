/*
 * Checks a decoded Jorv app document against the component catalog and the size limits, then
 * serves reads of it by parsing the kept text again. The constructor measures nesting, encodes,
 * measures the text, reparses it and runs Validator; m_text is set only after all of that passes,
 * so the accessors rely on pages and ids being present. fromPackage unwraps the asset of a package
 * and hands the inner document to that same constructor. A broken rule stops the work at once with
 * a FormatError raised through fail().
 */
#include "app/jorv/runtime/jorv_document.h"

#include <QSet>

#include "app/jorv/runtime/jorv_component_catalog.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Being noreturn, it lets callers use a pointer or reference right after the check that called it.
[[noreturn]] void fail(const char* code) { throw FormatError(QString::fromLatin1(code)); }

// The value must already be known to be a string, since get_ref throws a type error otherwise;
// callers run validId first.
QString qs(const Json& s) { return jsonToQString(s.get_ref<const std::string&>()); }

// Length is counted in bytes: 128 pass, 129 fail. The ranges are spelled out, so the result does
// not depend on the locale.
bool isIdText(std::string_view s) {
    if (s.empty() || s.size() > 128) return false;
    for (const char c : s) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    // These names consist of permitted characters, so the loop lets them through and they need
    // their own test. They have special meaning as JavaScript object keys.
    return s != "__proto__" && s != "constructor" && s != "prototype";
}

// Separates a real string from a missing or wrongly typed member. The label and target checks need
// this, because an empty string is acceptable there.
bool isString(const Json& object, const char* key) {
    const Json* v = jsonread::member(object, key);
    return v && v->is_string();
}

// Good for one document: the id sets, the targets and the node count build up over all pages. A
// node id used on two pages is therefore a duplicate, and the first broken rule ends the walk.
class Validator {
public:
    void document(const Json& doc) {
        if (!doc.is_object()) fail("INVALID_STUDIO_DOCUMENT");
        const Json* spec = jsonread::member(doc, "spec");
        if (!spec || !spec->is_string() || spec->get_ref<const std::string&>() != JorvDocument::kSpec) {
            fail("INVALID_STUDIO_DOCUMENT");
        }
        const QString layout = jsonread::string(doc, "layout");
        if (!isString(doc, "layout") || (layout != QLatin1String("single") && layout != QLatin1String("adaptive"))) {
            fail("INVALID_STUDIO_DOCUMENT");
        }
        if (!isString(doc, "title")) fail("INVALID_STUDIO_DOCUMENT");
        const QString title = jsonread::string(doc, "title");
        // QString::size counts UTF-16 units, so a character outside the basic plane, such as most
        // emoji, uses two of the 80.
        if (text::isBlank(title) || title.size() > JorvDocument::kMaxTitleUnits) fail("INVALID_STUDIO_DOCUMENT");

        const Json* pages = jsonread::member(doc, "pages");
        // One to twelve pages are accepted; a missing, non-array or empty list gets the same code
        // as a thirteenth page.
        if (!pages || !pages->is_array() || pages->empty() || pages->size() > std::size_t(JorvDocument::kMaxPages)) {
            fail("STUDIO_PAGE_LIMIT");
        }
        for (const auto& page : *pages) {
            if (!page.is_object()) fail("INVALID_STUDIO_PAGE");
            const Json* id = jsonread::member(page, "id");
            if (!id || !JorvDocument::validId(*id)) fail("INVALID_STUDIO_PAGE");
            const QString pageId = qs(*id);
            // Page ids and node ids live in separate sets, so a page and a node may share an id.
            if (m_pageIds.contains(pageId)) fail("INVALID_STUDIO_PAGE");
            m_pageIds.insert(pageId);
            if (!isString(page, "title") || text::isBlank(jsonread::string(page, "title"))) fail("INVALID_STUDIO_PAGE");
            // The list may be empty, but a page without one fails inside nodes().
            nodes(jsonread::member(page, "nodes"), 0);
        }
        // Targets may name pages defined later, so they are checked last.
        for (const auto& target : m_navigateTargets) {
            if (!m_pageIds.contains(target)) fail("STUDIO_PAGE_NOT_FOUND");
        }
    }

private:
    // Checks one sibling list and recurses into children. The depth test comes before any node is
    // read, so lists at depths 0 to 6 pass and one at depth 7 is refused even when empty.
    void nodes(const Json* list, int depth) {
        if (!list || !list->is_array() || depth > JorvDocument::kMaxNodeDepth) fail("INVALID_STUDIO_NODES");
        for (const auto& node : *list) {
            if (!node.is_object()) fail("INVALID_STUDIO_COMPONENT");
            const Json* id = jsonread::member(node, "id");
            if (!id || !JorvDocument::validId(*id)) fail("INVALID_STUDIO_COMPONENT");
            const QString nodeId = qs(*id);
            if (m_nodeIds.contains(nodeId)) fail("INVALID_STUDIO_COMPONENT");
            m_nodeIds.insert(nodeId);
            // The count runs across every page and level: the 120th node passes and the 121st
            // fails.
            if (++m_count > JorvDocument::kMaxNodes) fail("INVALID_STUDIO_COMPONENT");
            if (!isString(node, "kind")) fail("INVALID_STUDIO_COMPONENT");
            const QString kind = jsonread::string(node, "kind");
            if (!jorvComponentLabels().contains(kind)) fail("INVALID_STUDIO_COMPONENT");
            if (!isString(node, "label") || jsonread::string(node, "label").size() > JorvDocument::kMaxLabelUnits) {
                fail("INVALID_STUDIO_COMPONENT");
            }
            const QString action = jsonread::string(node, "action");
            static const QSet<QString> actions{QStringLiteral("none"), QStringLiteral("navigate"),
                                               QStringLiteral("notice"), QStringLiteral("save")};
            if (!isString(node, "action") || !actions.contains(action)) fail("INVALID_STUDIO_COMPONENT");
            if (!isString(node, "target")) fail("INVALID_STUDIO_COMPONENT");
            const Json* props = jsonread::member(node, "props");
            if (props && !props->is_object()) fail("INVALID_STUDIO_COMPONENT");
            // Only navigate treats the target as a page id. For the other actions any string
            // passes; notice, for example, uses it as message text.
            if (action == QLatin1String("navigate")) m_navigateTargets.append(jsonread::string(node, "target"));

            const Json* children = jsonread::member(node, "children");
            // A null children member counts as absent. Anything else, even an empty array,
            // requires a container kind.
            if (children && !children->is_null()) {
                if (!jorvContainerKinds().contains(kind)) fail("INVALID_STUDIO_CHILDREN");
                nodes(children, depth + 1);
            }
        }
    }

    QSet<QString> m_pageIds;
    QSet<QString> m_nodeIds;
    // Gathered during the walk and resolved in document() once every page id is known.
    QStringList m_navigateTargets;
    int m_count = 0;
};

// Appends each node before descending. A JorvNode holds its whole subtree, so a node at depth 2 is
// also contained in the copies of its two ancestors.
void collectNodes(const Json* list, std::vector<JorvNode>& out) {
    if (!list || !list->is_array()) return;
    for (const auto& node : *list) {
        out.emplace_back(node);
        collectNodes(jsonread::array(node, "children"), out);
    }
}

// Walks in the same order as collectNodes and writes one entry per field node. Validation made
// node ids unique across pages, so one flat object holds them all without overwriting.
void collectValues(const Json* list, Json& out) {
    if (!list || !list->is_array()) return;
    static const QSet<QString> fieldKinds(jorvFieldKinds().cbegin(), jorvFieldKinds().cend());
    for (const auto& node : *list) {
        const QString kind = jsonread::string(node, "kind");
        if (fieldKinds.contains(kind)) {
            const Json* props = jsonread::object(node, "props");
            const Json empty = Json::object();
            const Json& p = props ? *props : empty;
            const std::string id = node.at("id").get<std::string>();
            if (kind == QLatin1String("toggle")) {
                const Json* checked = jsonread::member(p, "checked");
                // Only a boolean true switches the toggle on; the string "true" or the number 1
                // gives false.
                out[id] = checked && checked->is_boolean() && checked->get<bool>();
            } else if (kind == QLatin1String("multiSelect")) {
                const Json* values = jsonread::array(p, "values");
                out[id] = values ? *values : Json::array();
            } else {
                const Json* value = jsonread::member(p, "value");
                if (!value || value->is_null()) {
                    out[id] = "";
                } else if (value->is_string()) {
                    out[id] = *value;
                } else {
                    // Fields other than toggle and multiSelect start as text, so a number or
                    // boolean is converted here, while an absent or null value became "" above.
                    out[id] = jsonTextForm(*value).toStdString();
                }
            }
        }
        collectValues(jsonread::array(node, "children"), out);
    }
}

}  // namespace

JorvDocument::JorvDocument(const Json& document) {
    // Encoding recurses, so a value nested past the parser's cap is refused
    // before it is written out.
    if (jsonNestsDeeperThan(document, kJsonMaxDepth)) fail("INVALID_STUDIO_DOCUMENT");
    std::string text = dumpJson(document);
    // The limit applies to encoded bytes, not characters; exactly 262144 bytes still pass.
    if (text.size() > std::size_t(kMaxEncodedBytes)) fail("STUDIO_DOCUMENT_LIMIT");
    // Validation looks at the reparsed text rather than the argument, so what is checked is
    // exactly what decoded() returns later.
    const Json copy = parseJson(std::string_view(text));
    Validator().document(copy);
    m_text = std::move(text);
}

// Every call parses the full text, so a caller needing several facts should decode once and keep
// the result.
Json JorvDocument::decoded() const { return parseJson(std::string_view(m_text)); }

QString JorvDocument::title() const { return jsonread::string(decoded(), "title"); }

std::vector<JorvPage> JorvDocument::pages() const {
    // Not const, so that the pages can be moved out of this private copy.
    Json doc = decoded();
    std::vector<JorvPage> out;
    for (auto& page : doc.at("pages")) out.emplace_back(std::move(page));
    return out;
}

std::vector<JorvNode> JorvDocument::nodes() const {
    const Json doc = decoded();
    std::vector<JorvNode> out;
    for (const auto& page : doc.at("pages")) collectNodes(jsonread::array(page, "nodes"), out);
    return out;
}

Json JorvDocument::initialValues() const {
    const Json doc = decoded();
    Json out = Json::object();
    for (const auto& page : doc.at("pages")) collectValues(jsonread::array(page, "nodes"), out);
    return out;
}

bool JorvDocument::validId(const Json& value) {
    return value.is_string() && isIdText(value.get_ref<const std::string&>());
}

bool JorvDocument::validId(const QString& value) {
    // Only ASCII can pass, so the UTF-8 form decides.
    return isIdText(value.toStdString());
}

// Tests presence only. A null entry counts as absent, while a number counts as present and makes
// fromPackage throw INVALID_FLUTTER_ASSET.
bool JorvDocument::isFlutterPackage(const Json& package) {
    const Json* assets = jsonread::object(package, "assets");
    const Json* entry = assets ? jsonread::member(*assets, kFlutterAsset) : nullptr;
    return entry && !entry->is_null();
}

std::optional<JorvDocument> JorvDocument::fromPackage(const Json& package) {
    if (!isFlutterPackage(package)) return std::nullopt;
    // at() cannot miss here, because isFlutterPackage has just found both members.
    const Json& entry = package.at("assets").at(kFlutterAsset);
    if (!entry.is_string()) fail("INVALID_FLUTTER_ASSET");
    const std::string& assetText = entry.get_ref<const std::string&>();
    // Nesting is measured on the raw text before parsing, so an overly deep asset is refused
    // without building its tree.
    if (jsonNestingDepth(assetText, kJsonMaxDepth) > kJsonMaxDepth) fail("INVALID_STUDIO_DOCUMENT");
    Json asset;
    try {
        asset = parseJson(std::string_view(assetText));
    } catch (const JsonFormatError&) {
        // The parser's own wording varies between versions; callers see one text.
        throw FormatError(QStringLiteral("Invalid JSON"));
    }
    const Json* spec = jsonread::member(asset, "spec");
    const Json* version = jsonread::member(asset, "rendererVersion");
    const Json* doc = jsonread::member(asset, "document");
    // The version is compared as a double, so 1 and 1.0 both match; the string "1" does not.
    const bool supported = asset.is_object() && spec && spec->is_string() &&
                           spec->get_ref<const std::string&>() == kPackageSpec && version && version->is_number() &&
                           jsonread::asDouble(*version) == 1.0 && doc && doc->is_object();
    if (!supported) fail("UNSUPPORTED_FLUTTER_PACKAGE");
    return JorvDocument(*doc);
}

// Validator refuses children on any kind missing from this list, so a new container kind has to be
// added here as well as to the catalog.
const QStringList& jorvContainerKinds() {
    static const QStringList kinds{
        QStringLiteral("page"),       QStringLiteral("section"), QStringLiteral("scrollArea"),
        QStringLiteral("splitView"),  QStringLiteral("sidebar"), QStringLiteral("inspector"),
        QStringLiteral("disclosure"), QStringLiteral("toolbar"), QStringLiteral("form"),
        QStringLiteral("modal"),      QStringLiteral("sheet"),   QStringLiteral("popover")};
    return kinds;
}

// collectValues gives a start value to exactly these kinds. A kind added here starts as text
// unless it also gets its own branch there.
const QStringList& jorvFieldKinds() {
    static const QStringList kinds{
        QStringLiteral("input"),       QStringLiteral("toggle"),           QStringLiteral("multilineField"),
        QStringLiteral("numberField"), QStringLiteral("dateTimeField"),    QStringLiteral("radioGroup"),
        QStringLiteral("multiSelect"), QStringLiteral("segmentedControl"), QStringLiteral("slider"),
        QStringLiteral("stepper"),     QStringLiteral("searchField")};
    return kinds;
}

}  // namespace kelto
