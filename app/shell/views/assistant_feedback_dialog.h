#pragma once

// The answer-feedback dialog: a choice between "有帮助" and "有问题" and an
// optional comment; {"type", "comment"} when submitted, none when cancelled.

#include <QCoroTask>

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace kelto {

class KeltoDialog;

QCoro::Task<std::optional<QHash<QString, QString>>> showAssistantFeedbackDialog(QWidget* context);

// The dialog itself with its answer slot, for showing and for pictures.
struct AssistantFeedbackForm {
    KeltoDialog* dialog = nullptr;
    std::shared_ptr<std::optional<QHash<QString, QString>>> answer;
};
AssistantFeedbackForm makeAssistantFeedbackDialog();

}  // namespace kelto
