#include "app/runtime/runtime_run_state.h"

#include "engine/failure.h"

namespace kelto {

Json decodeBridgeEvent(const QString& line) {
    Json event = parseJson(line);
    if (!event.is_object()) throw FormatError(QStringLiteral("runtime_event_not_an_object"));
    if (const auto it = event.find("protocol_version"); it != event.end()) {
        if (!it->is_number() || it->get<double>() != 1.0)
            throw StateError(QStringLiteral("运行内核的通信版本不兼容，请更新 Kelto 后重试。"));
    }
    return event;
}

}  // namespace kelto
