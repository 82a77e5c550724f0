/*
 * Keeps one factory per view type and calls it to build each widget; the first registration stays.
 */
#include "engine/platform_view_registry.h"

namespace kelto {

bool PlatformViewRegistry::registerFactory(const QString& viewType, PlatformViewFactory factory) {
    // An empty factory is refused here because calling it in create() would throw.
    if (m_factories.contains(viewType) || !factory) return false;
    m_factories.emplace(viewType, std::move(factory));
    return true;
}

QWidget* PlatformViewRegistry::create(const QString& viewType, qint64 viewId, const Json& arguments,
                                      QWidget* parent) const {
    auto it = m_factories.constFind(viewType);
    if (it == m_factories.constEnd()) return nullptr;
    return it.value()(viewId, arguments, parent);
}

}  // namespace kelto
