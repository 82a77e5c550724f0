#pragma once
// The interface's client of the window channel "kelto/window": the
// interface draws its own title bars and asks the host to zoom or move the
// window and to switch between the workbench layout and the compact one.
#include <QCoroTask>

#include "engine/method_channel.h"

namespace kelto {

class KeltoWindowControls {
public:
    static constexpr const char* kChannel = "kelto/window";

    explicit KeltoWindowControls(Messenger* messenger);

    // Each awaits the host; a missing host end or a host refusal is ignored
    // (the window simply does not react), anything else passes on.
    QCoro::Task<void> setWorkbenchLayout(bool workbench) const;
    QCoro::Task<void> zoom() const;
    QCoro::Task<void> startDrag() const;

private:
    QCoro::Task<void> invoke(QString method, Json arguments) const;
    MethodChannel m_channel;
};

}  // namespace kelto
