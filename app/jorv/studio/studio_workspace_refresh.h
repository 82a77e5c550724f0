#pragma once

// Debounces "reload the draft" requests that arrive while an AI build
// updates a design in the background: the latest id wins, the first waits
// 250 ms, and after each reload the next waits 1 s.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "engine/clock.h"

namespace kelto {

class StudioWorkspaceRefresh final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSettleMs = 250;
    static constexpr qint64 kRestMs = 1000;

    using Callback = std::function<QCoro::Task<void>(QString id)>;

    explicit StudioWorkspaceRefresh(Callback callback, QObject* parent = nullptr);
    ~StudioWorkspaceRefresh() override;

    void request(const QString& id);
    void dispose();

    bool running() const { return m_running; }

private:
    void drain();
    QCoro::Task<void> run(QString id);

    Callback m_callback;
    Timer m_timer;
    std::optional<QString> m_pending;
    bool m_running = false;
    bool m_disposed = false;
};

}  // namespace kelto
