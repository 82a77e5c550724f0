/*
 * Builds a feedback dialog and turns its outcome into an optional type and comment. The submit
 * handler fills a slot shared with the caller and then closes the dialog with true; cancel closes
 * it with false and leaves the slot empty. The coroutine waits for the dialog to finish and reads
 * the slot only after true.
 */
#include "app/shell/views/assistant_feedback_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/paper_button.h"
#include "engine/text.h"

namespace kelto {

namespace {

constexpr int kBodyWidth = 420;  // the dialog's 460 less its padding

// One choice of the feedback kind: a rounded chip, filled while chosen.
class FeedbackChip : public QAbstractButton {
public:
    FeedbackChip(const QString& label, const QString& value) {
        setText(label);
        setObjectName(QStringLiteral("feedback-") + value);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(KeltoFonts::text(13, 500));
    }
    // 14 px either side of the label; the 32 px height is twice the corner radius, so the ends are
    // half circles.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, 32}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath chip;
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        chip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(chip, isChecked() ? KeltoColors::ink() : KeltoColors::fieldSurface());
        p.setPen(isChecked() ? KeltoColors::ink() : KeltoColors::fieldEdge());
        p.drawPath(chip);
        p.setPen(isChecked() ? KeltoColors::paper() : KeltoColors::ink());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

AssistantFeedbackForm makeAssistantFeedbackDialog() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto* helpful = new FeedbackChip(QStringLiteral("有帮助"), QStringLiteral("helpful"));
    auto* issue = new FeedbackChip(QStringLiteral("有问题"), QStringLiteral("issue"));
    auto* group = new QButtonGroup(body);
    // With one chip checked below, exclusivity means a click can move the choice but not clear it,
    // so submit has a type to report.
    group->setExclusive(true);
    group->addButton(helpful);
    group->addButton(issue);
    issue->setChecked(true);
    chips->addWidget(helpful);
    chips->addWidget(issue);
    chips->addStretch();
    // The chips were made without a parent; joining the body's layout gives them to the body.
    column->addLayout(chips);
    auto* comment = new QPlainTextEdit;
    comment->setObjectName(QStringLiteral("feedback-comment"));
    comment->setAccessibleName(QStringLiteral("可选：说明哪里好或哪里需要改进"));
    comment->setPlaceholderText(QStringLiteral("可选：说明哪里好或哪里需要改进"));
    comment->setFont(KeltoFonts::text(13, 400));
    comment->setFixedSize(kBodyWidth, 96);
    column->addWidget(comment);
    body->setFixedWidth(kBodyWidth);

    auto* cancel = new PaperButton(QStringLiteral("取消"), nullptr);
    auto* submit = new DarkButton(QStringLiteral("提交"), nullptr);
    cancel->setObjectName(QStringLiteral("feedback-cancel"));
    submit->setObjectName(QStringLiteral("feedback-submit"));
    auto* dialog = new KeltoDialog(QStringLiteral("反馈这条回答"), body, {cancel, submit}, 460);
    // Shared by the submit handler and the returned form, so it outlives whichever goes first. It
    // stays nullopt until submit.
    auto answer = std::make_shared<std::optional<QHash<QString, QString>>>();
    // The handlers hold guarded pointers, which turn null if the widget is destroyed, instead of
    // raw ones that would dangle.
    QPointer<KeltoDialog> guard(dialog);
    QPointer<QPlainTextEdit> field(comment);
    QPointer<FeedbackChip> helpfulChip(helpful);
    cancel->setOnPressed([guard] {
        if (guard) guard->done(false);
    });
    submit->setOnPressed([guard, field, helpfulChip, answer] {
        QHash<QString, QString> result;
        // Anything but a checked helpful chip counts as "issue", including a chip already
        // destroyed.
        result.insert(QStringLiteral("type"),
                      helpfulChip && helpfulChip->isChecked() ? QStringLiteral("helpful") : QStringLiteral("issue"));
        result.insert(QStringLiteral("comment"), field ? text::trimmed(field->toPlainText()) : QString());
        *answer = result;
        // Closing comes after the slot is written, since whoever waits for the result reads the
        // slot once true arrives.
        if (guard) guard->done(true);
    });
    return {dialog, answer};
}

QCoro::Task<std::optional<QHash<QString, QString>>> showAssistantFeedbackDialog(QWidget* context) {
    // The form lives in the coroutine across the wait, so its share of the slot remains even if
    // the dialog and its handlers are gone by then.
    const AssistantFeedbackForm form = makeAssistantFeedbackDialog();
    QCoro::Task<std::optional<bool>> shown = showKeltoDialog(context, form.dialog);
    const std::optional<bool> result = co_await shown;
    std::optional<QHash<QString, QString>> answer;
    // No result at all is treated like false: both return nullopt.
    if (result.value_or(false)) answer = *form.answer;
    co_return answer;
}

}  // namespace kelto
