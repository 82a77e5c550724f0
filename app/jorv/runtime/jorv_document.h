#pragma once

// The Jorv app document ("jorv.studio/1"): validated once when constructed,
// then kept only as its compact JSON text. Every member decodes that text
// again, so a document is immutable and cheap to share.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "app/jorv/runtime/jorv_node.h"
#include "app/jorv/runtime/jorv_page.h"
#include "engine/json.h"

namespace kelto {

class JorvDocument {
public:
    static constexpr const char* kSpec = "jorv.studio/1";
    static constexpr const char* kPackageSpec = "jorv.flutter/1";
    static constexpr const char* kFlutterAsset = "assets/jorv.application.json";
    static constexpr int kMaxEncodedBytes = 262'144;
    static constexpr int kMaxPages = 12;
    static constexpr int kMaxNodes = 120;
    // Depth of the deepest `children` list; a page's `nodes` list is depth 0.
    static constexpr int kMaxNodeDepth = 6;
    static constexpr int kMaxTitleUnits = 80;
    static constexpr int kMaxLabelUnits = 2000;

    // Validates; throws FormatError whose message is the failure's code
    // (STUDIO_DOCUMENT_LIMIT, INVALID_STUDIO_DOCUMENT, ...).
    explicit JorvDocument(const Json& document);

    QString title() const;
    std::vector<JorvPage> pages() const;
    // Every node, depth first: each node before its children, pages in order.
    std::vector<JorvNode> nodes() const;
    // Node id → initial value of every field node, depth first.
    Json initialValues() const;

    // The document as compact JSON text.
    const std::string& text() const { return m_text; }

    // A text matching [A-Za-z0-9_-]{1,128} that is not a prototype name.
    static bool validId(const Json& value);
    static bool validId(const QString& value);

    // The document of a Flutter-kind package, nothing when the package holds
    // no Flutter asset. Throws FormatError: INVALID_FLUTTER_ASSET,
    // UNSUPPORTED_FLUTTER_PACKAGE, "Invalid JSON" for an asset text that is
    // not JSON, or any code of the document's own validation.
    static std::optional<JorvDocument> fromPackage(const Json& package);
    // The test that picks the Flutter-kind runner: the package's assets hold
    // the Flutter asset entry.
    static bool isFlutterPackage(const Json& package);

private:
    Json decoded() const;

    std::string m_text;
};

// "page", "section", ... : the kinds that may have children, in order.
const QStringList& jorvContainerKinds();
// "input", "toggle", ... : the kinds that carry a value, in order.
const QStringList& jorvFieldKinds();

}  // namespace kelto
