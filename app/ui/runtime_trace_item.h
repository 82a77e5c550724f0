#pragma once

// One row of a turn's trace, and the display texts an event carries.

#include <QString>

#include <optional>

namespace kelto {

struct RuntimeTraceItem {
    QString id;  // unique within the trace; rows are replaced by id
    QString kind;
    QString title;
    QString detail;
    QString status;
    QString displayTitle;
    QString displayDetail;
    QString operation;  // one line about the tool call, possibly empty

    // id, kind and title never change; absent arguments keep the old value.
    RuntimeTraceItem copyWith(const std::optional<QString>& newDetail = std::nullopt,
                              const std::optional<QString>& newStatus = std::nullopt,
                              const std::optional<QString>& newDisplayTitle = std::nullopt,
                              const std::optional<QString>& newDisplayDetail = std::nullopt,
                              const std::optional<QString>& newOperation = std::nullopt) const {
        RuntimeTraceItem copy = *this;
        if (newDetail) copy.detail = *newDetail;
        if (newStatus) copy.status = *newStatus;
        if (newDisplayTitle) copy.displayTitle = *newDisplayTitle;
        if (newDisplayDetail) copy.displayDetail = *newDisplayDetail;
        if (newOperation) copy.operation = *newOperation;
        return copy;
    }

    friend bool operator==(const RuntimeTraceItem&, const RuntimeTraceItem&) = default;
};

struct TraceDisplayCopy {
    QString title;
    QString detail;
    QString operation;

    friend bool operator==(const TraceDisplayCopy&, const TraceDisplayCopy&) = default;
};

}  // namespace kelto
