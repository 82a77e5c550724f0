#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_theme.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

TEST(KeltoTheme, BuildActivatesThePaletteAndShiftsContrast) {
    const KeltoThemeData forest = KeltoTheme::build(InterfaceTheme::forest);
    EXPECT_FALSE(forest.dark);
    EXPECT_EQ(forest.scaffoldBackground.rgba(), 0xFFE9EFE6u);
    EXPECT_EQ(forest.textColor.rgba(), 0xFF121B13u);
    EXPECT_EQ(forest.palette.color(QPalette::Window).rgba(), 0xFFE9EFE6u);
    EXPECT_EQ(forest.palette.color(QPalette::Text).rgba(), 0xFF121B13u);

    const KeltoThemeData graphite = KeltoTheme::build(InterfaceTheme::graphite, 100);
    EXPECT_TRUE(graphite.dark);
    EXPECT_EQ(graphite.scaffoldBackground.rgba(), 0xFF31312Fu);
    EXPECT_EQ(graphite.textColor.rgba(), 0xFFFBFBF9u);
    EXPECT_NEAR(colormath::toHsl(graphite.scaffoldBackground).lightness,
                colormath::toHsl(KeltoPalette::of(InterfaceTheme::graphite).paper).lightness + 0.1, 0.004);

    const KeltoThemeData low = KeltoTheme::build(InterfaceTheme::graphite, 0);
    EXPECT_EQ(low.scaffoldBackground.rgba(), 0xFF000000u);  // clamped at 0
    EXPECT_EQ(low.textColor.rgba(), 0xFFE7E3DBu);

    KeltoTheme::build(InterfaceTheme::light);
    KeltoTheme::build(InterfaceTheme::dark);
    EXPECT_EQ(&KeltoColors::active(), &KeltoPalette::of(InterfaceTheme::dark));
    const KeltoThemeData dark = KeltoTheme::build(InterfaceTheme::dark);
    EXPECT_EQ(dark.cursorColor.rgba(), 0xFF2B93B8u);
    EXPECT_EQ(dark.selectionColor.alpha(), 46);  // inkMuted at 0.18
    EXPECT_EQ(dark.tooltipFill.alpha(), 240);    // ink at 0.94
    EXPECT_EQ(dark.textStyles.value(QStringLiteral("titleLarge")).pixelSize, 17);
    EXPECT_EQ(dark.textStyles.value(QStringLiteral("labelLarge")).weight, 500);
    EXPECT_TRUE(dark.styleSheet.contains(QStringLiteral("border-radius: 6px")));
    KeltoColors::use(InterfaceTheme::light);
}

class CountingWidget : public QWidget {
public:
    using QWidget::QWidget;
    static inline QList<CountingWidget*> order;
    int seen = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() == KeltoAppearanceScope::changeEventType()) {
            ++seen;
            order.append(this);
        }
        return QWidget::event(e);
    }
};

TEST(KeltoAppearanceScope, RebuildsTheSubtreeOnlyWhenPaletteOrLanguageChanges) {
    KeltoAppearanceScope scope;
    auto* a = new CountingWidget(&scope);
    auto* a1 = new CountingWidget(a);
    auto* b = new CountingWidget(&scope);
    const KeltoPalette* light = &KeltoPalette::of(InterfaceTheme::light);
    scope.setAppearance(light, QStringLiteral("简体中文"));
    scope.setAppearance(light, QStringLiteral("简体中文"));
    EXPECT_EQ(scope.rebuilds(), 0);
    EXPECT_EQ(a1->seen, 0);

    CountingWidget::order.clear();
    scope.setAppearance(light, QStringLiteral("English"));
    EXPECT_EQ(scope.rebuilds(), 1);
    EXPECT_EQ(CountingWidget::order, (QList<CountingWidget*>{a, a1, b}));  // depth-first, parent first

    scope.setAppearance(&KeltoPalette::of(InterfaceTheme::moss), QStringLiteral("English"));
    EXPECT_EQ(scope.rebuilds(), 2);
    EXPECT_EQ(b->seen, 2);
}

}  // namespace
}  // namespace kelto
