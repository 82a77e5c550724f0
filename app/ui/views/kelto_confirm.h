#pragma once

// The confirmation question: a dialog with a cancel and a confirm button.

#include <QCoroTask>

#include <QString>

class QWidget;

namespace kelto {

// True only when the confirm button closed the dialog; cancel, the barrier,
// Escape and the overlay going away all give false. With `danger` the confirm
// button is filled with the palette's `danger`.
QCoro::Task<bool> showKeltoConfirm(QWidget* context, QString confirmLabel, QString message, QString title,
                                   bool danger = false);

}  // namespace kelto
