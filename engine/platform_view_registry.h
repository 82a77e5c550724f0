#pragma once

// Factories that give the interface a native widget to place in its tree, by
// view type ("kelto/kuv").

#include <QHash>
#include <QString>

#include <functional>

#include "engine/json.h"

class QWidget;

namespace kelto {

using PlatformViewFactory = std::function<QWidget*(qint64 viewId, const Json& arguments, QWidget* parent)>;

class PlatformViewRegistry {
public:
    // False when a factory for `viewType` is already registered.
    bool registerFactory(const QString& viewType, PlatformViewFactory factory);
    bool hasFactory(const QString& viewType) const { return m_factories.contains(viewType); }
    // nullptr for an unknown view type.
    QWidget* create(const QString& viewType, qint64 viewId, const Json& arguments, QWidget* parent) const;

private:
    QHash<QString, PlatformViewFactory> m_factories;
};

}  // namespace kelto
