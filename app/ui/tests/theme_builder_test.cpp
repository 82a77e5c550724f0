/*
 * Checks what a theme build yields and how a change of appearance spreads through widgets.
 * KeltoTheme::build returns a data record and also makes its palette the active one, so the order
 * of builds matters and the two theme tests put light back at their end. One pins colours and the
 * contrast shift; the other applies palette and sheet to the whole application and reads sizes and
 * pixels off real widgets. The scope test records which widgets hear of a change and in what
 * order.
 */
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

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
    // The tolerance is just over one step of an 8-bit channel, 1/255 or about 0.0039, so rounding
    // a channel does not fail the check.
    EXPECT_NEAR(colormath::toHsl(graphite.scaffoldBackground).lightness,
                colormath::toHsl(KeltoPalette::of(InterfaceTheme::graphite).paper).lightness + 0.1, 0.004);

    // The ground at contrast 100 has lightness 48/255, about 0.188, so the palette's own is about
    // 0.088. Taking the same 0.1 away would fall below zero, which is why plain black is expected.
    const KeltoThemeData low = KeltoTheme::build(InterfaceTheme::graphite, 0);
    EXPECT_EQ(low.scaffoldBackground.rgba(), 0xFF000000u);  // clamped at 0
    EXPECT_EQ(low.textColor.rgba(), 0xFFE7E3DBu);

    KeltoTheme::build(InterfaceTheme::light);
    KeltoTheme::build(InterfaceTheme::dark);
    // Compared by address: the active palette is the very object that of() returns for the theme,
    // and the later of two builds wins.
    EXPECT_EQ(&KeltoColors::active(), &KeltoPalette::of(InterfaceTheme::dark));
    const KeltoThemeData dark = KeltoTheme::build(InterfaceTheme::dark);
    EXPECT_EQ(dark.cursorColor.rgba(), 0xFF2B93B8u);
    // Alpha is rounded to 8 bits: 0.18 × 255 = 45.9 gives 46, and 0.94 × 255 = 239.7 gives 240.
    EXPECT_EQ(dark.selectionColor.alpha(), 46);  // inkMuted at 0.18
    EXPECT_EQ(dark.tooltipFill.alpha(), 240);    // ink at 0.94
    EXPECT_EQ(dark.textStyles.value(QStringLiteral("titleLarge")).pixelSize, 17);
    EXPECT_EQ(dark.textStyles.value(QStringLiteral("labelLarge")).weight, 500);
    EXPECT_TRUE(dark.styleSheet.contains(QStringLiteral("border-radius: 6px")));
    KeltoColors::use(InterfaceTheme::light);
}

// The palette and style sheet on real widgets: the sizes and colours the
// theme gives.
TEST(KeltoTheme, PaletteAndSheetOnRealWidgets) {
    for (const InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark, InterfaceTheme::midnight}) {
        const KeltoThemeData data = KeltoTheme::build(theme);
        const KeltoPalette& p = KeltoColors::active();
        const std::string name = interfaceThemeName(theme).toStdString();

        // The roles views rely on, and the fields' label style.
        EXPECT_EQ(data.onPrimary, p.paperSoft) << name;
        EXPECT_EQ(data.secondary, p.skyDeep) << name;
        EXPECT_EQ(data.onSurfaceVariant, p.inkMuted) << name;
        EXPECT_EQ(data.surfaceContainerHighest, p.paperRaise) << name;
        EXPECT_EQ(data.error, p.danger()) << name;
        EXPECT_EQ(data.fieldLabelColor, p.inkMuted) << name;
        EXPECT_EQ(data.fieldLabelPixelSize, 13) << name;
        EXPECT_EQ(data.fieldHintColor, p.inkDim) << name;
        EXPECT_EQ(data.fieldEdge, colormath::withAlpha(p.inkFaint, 0.22)) << name;

        // Every colour group is the theme's, the disabled one included.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(data.palette.color(group, QPalette::Window), data.scaffoldBackground) << name << " " << group;
            EXPECT_EQ(data.palette.color(group, QPalette::Base), p.paperSoft) << name << " " << group;
        }

        // As the shell applies them: to the whole application.
        qApp->setPalette(data.palette);
        qApp->setStyleSheet(data.styleSheet);
        QWidget root;
        root.setAutoFillBackground(true);
        root.resize(400, 200);
        auto* disabled = new QWidget(&root);
        // Without this a child widget lets its parent show through, and the pixel read below would
        // say nothing about the disabled colour group.
        disabled->setAutoFillBackground(true);
        disabled->setGeometry(300, 100, 40, 40);
        disabled->setEnabled(false);

        // Buttons: at least 36 × 32 outside, padding and border included.
        struct Kind {
            const char* kind;
            int border;
        };
        int x = 10;
        for (const Kind& k : {Kind{"text", 0}, Kind{"filled", 0}, Kind{"outlined", 1}}) {
            auto* button = new QPushButton(QStringLiteral("i"), &root);
            // Set before polishing, because style sheet rules that select on a property are
            // matched when the widget is polished; a later change would not restyle it by itself.
            button->setProperty("keltoKind", QLatin1String(k.kind));
            button->ensurePolished();
            const QSize hint = button->sizeHint();
            EXPECT_EQ(hint.width(), 36) << name << " " << k.kind;
            const int textHeight = QFontMetrics(button->font()).height();
            // The border adds to the height only once text and padding pass the minimum. With a
            // text height of 17, a borderless button needs 17 + 14 = 31 and gets 32, while the
            // outlined one needs 33.
            EXPECT_EQ(hint.height(), std::max(32, textHeight + 2 * 7 + 2 * k.border)) << name << " " << k.kind;
            EXPECT_EQ(button->font().pixelSize(), 13);
            // The buttons start at x = 10, 60 and 110, so the filled one covers 60 to 95. The
            // pixel checked at (62, 26) lies inside its left padding, clear of both the letter and
            // the rounded corners.
            button->setGeometry(x, 10, hint.width(), hint.height());
            x += 50;
        }
        auto* field = new QLineEdit(&root);
        field->setGeometry(10, 100, 200, 44);
        root.show();
        const QImage image = root.grab().toImage();
        // A disabled widget sits on the theme's ground, not on Qt's #efefef.
        EXPECT_EQ(image.pixelColor(320, 120).rgb(), data.scaffoldBackground.rgb()) << name;
        // The filled button on ink; the field unfilled with its 1 px edge.
        EXPECT_EQ(image.pixelColor(60 + 2, 10 + 16).rgb(), p.ink.rgb()) << name;
        // The field covers x 10 to 209 and y 100 to 143, so (110, 122) is in its middle and (10,
        // 122) on its left edge. That edge colour is translucent and the field has no fill, so the
        // expected value is the edge blended over the ground.
        EXPECT_EQ(image.pixelColor(110, 122).rgb(), data.scaffoldBackground.rgb()) << name;
        const QColor edge = colormath::blend(data.fieldEdge, data.scaffoldBackground);
        const QColor got = image.pixelColor(10, 122);
        EXPECT_NEAR(got.red(), edge.red(), 2) << name;
        EXPECT_NEAR(got.green(), edge.green(), 2) << name;
        EXPECT_NEAR(got.blue(), edge.blue(), 2) << name;
    }
    // Sheet and palette belong to the application, so leaving them set would restyle the widgets
    // of later tests.
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
    KeltoColors::use(InterfaceTheme::light);
}

class CountingWidget : public QWidget {
public:
    using QWidget::QWidget;
    // Shared by all instances, since only a common list can show the order between widgets. It
    // keeps growing until cleared, so a test empties it before the round it wants to look at.
    static inline QList<CountingWidget*> order;
    int seen = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() == KeltoAppearanceScope::changeEventType()) {
            ++seen;
            order.append(this);
        }
        // The event is still passed on, so counting does not change how the widget handles it.
        return QWidget::event(e);
    }
};

TEST(KeltoAppearanceScope, RebuildsTheSubtreeOnlyWhenPaletteOrLanguageChanges) {
    KeltoAppearanceScope scope;
    auto* a = new CountingWidget(&scope);
    auto* a1 = new CountingWidget(a);
    auto* b = new CountingWidget(&scope);
    const KeltoPalette* light = &KeltoPalette::of(InterfaceTheme::light);
    // The first call only sets the starting appearance and the second repeats it, so neither
    // counts as a rebuild or sends an event.
    scope.setAppearance(light, QStringLiteral("简体中文"));
    scope.setAppearance(light, QStringLiteral("简体中文"));
    EXPECT_EQ(scope.rebuilds(), 0);
    EXPECT_EQ(a1->seen, 0);

    CountingWidget::order.clear();
    scope.setAppearance(light, QStringLiteral("English"));
    EXPECT_EQ(scope.rebuilds(), 1);
    EXPECT_EQ(CountingWidget::order, (QList<CountingWidget*>{a, a1, b}));  // depth-first, parent first

    // Only the palette differs here, as only the language did before, so each of the two is shown
    // to trigger a rebuild alone.
    scope.setAppearance(&KeltoPalette::of(InterfaceTheme::moss), QStringLiteral("English"));
    EXPECT_EQ(scope.rebuilds(), 2);
    // The counts are not cleared between rounds: one event for the language and one for the
    // palette.
    EXPECT_EQ(b->seen, 2);
}

}  // namespace
}  // namespace kelto
