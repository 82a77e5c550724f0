#pragma once

// Test equipment for the studio's design sessions: an in-memory design store
// that answers like the Jorv service, and a backend over it that the test
// can hold, script and make fail.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "app/jorv/jorv_completer.h"
#include "app/jorv/studio/studio_backend.h"
#include "engine/json.h"

namespace kelto::test {

// "studio.list", "studio.get", "studio.save" (a new id without "id",
// revision + 1, "STUDIO_CONFLICT" on a stale "expectedRevision") and
// "studio.preview"; other methods fail "METHOD_NOT_FOUND". Failures are
// JorvFailures.
struct FakeStudioStore {
    // Most recently saved first: {"id", "title", "revision", "document"}.
    std::vector<Json> drafts;
    int nextId = 1;

    Json answer(const QString& method, const Json& params);
    // The stored draft with this id, or nullptr.
    Json* find(const QString& id);
};

class FakeStudioBackend final : public StudioBackend {
    Q_OBJECT
public:
    FakeStudioStore store;
    // Every call as {"method", "params"}, in order.
    std::vector<Json> calls;
    // While set, calls wait until release().
    bool hold = false;
    // Answers a method in place of the store (throw to fail).
    std::map<QString, std::function<Json(const Json& params)>> overrides;
    int refreshes = 0;
    bool refreshFails = false;
    bool disposed = false;

    QCoro::Task<Json> call(QString method, Json params = Json::object()) override;
    QCoro::Task<void> refresh() override;
    void dispose() override { disposed = true; }

    // Lets every held call go on.
    void release();
    int heldCalls() const { return int(m_held.size()); }
    void emitEvent(const Json& event) { emit events(event); }
    // The calls of one method.
    std::vector<Json> callsOf(const QString& method) const;

private:
    std::vector<JorvCompleter<bool>> m_held;
};

}  // namespace kelto::test
