/*
 * Asks a yes or no question by filling the standard dialog with a text and two buttons and
 * awaiting its result. Either button answers through the dialog's done.
 */
#include "app/ui/views/kelto_confirm.h"

#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/paper_button.h"

#include <QPointer>

namespace kelto {

QCoro::Task<bool> showKeltoConfirm(QWidget* context, QString confirmLabel, QString message, QString title,
                                   bool danger) {
    auto* body = new KeltoTextBlock(message, {13, 400, 1.55}, [] { return KeltoColors::inkMuted(); });
    auto* cancel = new PaperButton(S::cancel_(), nullptr);
    auto* confirm = new DarkButton(confirmLabel, nullptr);
    confirm->setDanger(danger);
    auto* dialog = new KeltoDialog(title, body, {cancel, confirm}, 420);
    QPointer<KeltoDialog> guard(dialog);
    // The callbacks are set after construction because they need the dialog, which itself takes
    // the buttons.
    cancel->setOnPressed([guard] {
        if (guard) guard->done(false);
    });
    confirm->setOnPressed([guard] {
        if (guard) guard->done(true);
    });
    QCoro::Task<std::optional<bool>> shown = showKeltoDialog(context, dialog);
    const std::optional<bool> result = co_await shown;
    // A dismissal arrives as no value and counts as a refusal.
    const bool confirmed = result.value_or(false);
    co_return confirmed;
}

}  // namespace kelto
