// The empty composer field's hint, painted from a kept layout, against
// Qt's own placeholder in a field set up the same way.

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "app/conversation/views/composer_field.h"
#include "app/ui/composer_text_controller.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// A plain editor dressed as the composer's field, drawing the hint as Qt's placeholder.
void dressLike(QPlainTextEdit& plain, const ComposerField& field) {
    plain.setFrameShape(QFrame::NoFrame);
    plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plain.setWordWrapMode(field.wordWrapMode());
    plain.document()->setDocumentMargin(0);
    plain.setFont(field.font());
    plain.setStyleSheet(field.styleSheet());
    plain.viewport()->setAutoFillBackground(false);
    plain.setPalette(field.palette());
}

// The dressed field without a hint.
QImage blank(QSize size) {
    ComposerTextController controller;
    ComposerField field(&controller);
    field.resize(size);
    return field.grab().toImage();
}

struct Case {
    const char* name;
    const char* hint;
    QSize size;
};

TEST(ComposerFieldHint, PaintsWhatQtsPlaceholderPaints) {
    ComposerTextController controller;
    ComposerField field(&controller);
    QPlainTextEdit plain;
    dressLike(plain, field);
    const char* chinese = "告诉 Kelto 要做什么，或拖入图片、文件、目录…";
    const char* english = "Tell Kelto what to do, or drop pictures, files and folders here";
    // In this order on the same two fields: the kept layout is used again,
    // laid out anew or dropped from one case to the next.
    const Case cases[] = {
        {"one line", chinese, {700, 40}},
        {"one line, another width", chinese, {640, 40}},
        {"another hint, same width", english, {640, 40}},
        {"wrapped", chinese, {180, 120}},
        {"wrapped, another width", chinese, {150, 120}},
        {"cut at the bottom", chinese, {150, 30}},
        {"line breaks and tabs", "第一行\n第二行\tand a tab\r", {400, 80}},
        {"back to one line", english, {700, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field.setHint(u(c.hint));
        plain.setPlaceholderText(u(c.hint));
        field.resize(c.size);
        plain.resize(c.size);
        const QImage mine = field.grab().toImage();
        const QImage qts = plain.grab().toImage();
        ASSERT_EQ(mine.size(), qts.size());
        EXPECT_TRUE(mine == qts);
        // The hint is drawn at all.
        EXPECT_FALSE(mine == blank(c.size)) << c.name;
    }
    EXPECT_EQ(field.hint(), u(english));
    EXPECT_EQ(field.accessibleName(), u(english));
}

TEST(ComposerFieldHint, GoesOnceTheFieldHoldsText) {
    ComposerTextController controller;
    ComposerField field(&controller);
    QPlainTextEdit plain;
    dressLike(plain, field);
    field.resize(400, 40);
    plain.resize(400, 40);
    field.setHint(u("告诉 Kelto 要做什么"));
    field.setPlainText(QStringLiteral("draft"));
    plain.setPlainText(QStringLiteral("draft"));
    EXPECT_TRUE(field.grab().toImage() == plain.grab().toImage());
}

}  // namespace
}  // namespace kelto
