/*
 * Checks that a view factory is found by its type string, is given the id and parent passed to
 * create, and yields null for an unregistered type.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "engine/platform_view_registry.h"

using namespace kelto;

TEST(PlatformViews, FactoriesByViewType) {
    PlatformViewRegistry registry;
    QWidget parent;
    EXPECT_TRUE(registry.registerFactory("kelto/kuv", [](qint64 id, const Json&, QWidget* p) {
        auto* w = new QWidget(p);
        w->setObjectName(QString::number(id));
        return w;
    }));
    // The duplicate is refused and the first factory stays; were this one in force, create below
    // would return null.
    EXPECT_FALSE(registry.registerFactory("kelto/kuv", [](qint64, const Json&, QWidget*) { return nullptr; }));
    QWidget* view = registry.create("kelto/kuv", 7, nullptr, &parent);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->objectName(), "7");
    EXPECT_EQ(view->parent(), &parent);
    EXPECT_EQ(registry.create("kelto/other", 1, nullptr, &parent), nullptr);
}
