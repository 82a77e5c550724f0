#pragma once

// Where the user has been: back and forward lists of places, observed by the
// shell on every layout pass. Not stored.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "app/ui/shell_enums.h"

namespace kelto {

struct WorkbenchPlace {
    QString projectId;
    AppSection section = AppSection::chat;

    friend bool operator==(const WorkbenchPlace&, const WorkbenchPlace&) = default;
};

class WorkbenchHistory {
public:
    static constexpr int kMaxBack = 64;
    using IsValid = std::function<bool(const WorkbenchPlace&)>;

    void observe(const WorkbenchPlace& place);
    // The nearest earlier (later) place that still exists and differs from
    // the current one; places passed over are dropped for good.
    std::optional<WorkbenchPlace> goBack(const IsValid& isValid);
    std::optional<WorkbenchPlace> goForward(const IsValid& isValid);

    bool canGoBack() const { return !m_back.isEmpty(); }
    bool canGoForward() const { return !m_forward.isEmpty(); }
    const QList<WorkbenchPlace>& back() const { return m_back; }
    const QList<WorkbenchPlace>& forward() const { return m_forward; }
    const std::optional<WorkbenchPlace>& current() const { return m_current; }

private:
    std::optional<WorkbenchPlace> step(QList<WorkbenchPlace>& from, QList<WorkbenchPlace>& to, const IsValid& isValid);

    QList<WorkbenchPlace> m_back;     // oldest first
    QList<WorkbenchPlace> m_forward;  // most recently left last
    std::optional<WorkbenchPlace> m_current;
    bool m_suppressNext = false;
};

}  // namespace kelto
