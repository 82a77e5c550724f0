/*
 * Answers studio methods from a plain vector of drafts and records what was asked.
 * FakeStudioBackend::call() notes the call, waits if `hold` is set, then takes the answer from
 * `overrides` or, failing that, from FakeStudioStore::answer(). Both the override and the store
 * are consulted after the wait, so a test can still change the outcome of a held call. Clearing
 * `hold` does not free calls that already wait; that takes release().
 */
#include "app/jorv/studio/testing/studio_testing.h"

#include "app/jorv/jorv_failure.h"
#include "engine/json_read.h"

namespace kelto::test {

Json* FakeStudioStore::find(const QString& id) {
    for (Json& draft : drafts) {
        if (jsonread::string(draft, "id") == id) return &draft;
    }
    return nullptr;
}

Json FakeStudioStore::answer(const QString& method, const Json& params) {
    if (method == QLatin1String("studio.list")) {
        Json list = Json::array();
        for (const Json& d : drafts)
            list.push_back(Json{{"id", d["id"]}, {"title", d["title"]}, {"revision", d["revision"]}});
        return list;
    }
    if (method == QLatin1String("studio.get")) {
        const Json* draft = find(jsonread::string(params, "id"));
        if (!draft) throw JorvFailure(QStringLiteral("STUDIO_NOT_FOUND"));
        return Json{{"id", (*draft)["id"]}, {"revision", (*draft)["revision"]}, {"document", (*draft)["document"]}};
    }
    if (method == QLatin1String("studio.save")) {
        const Json* document = jsonread::object(params, "document");
        if (!document) throw JorvFailure(QStringLiteral("INVALID_STUDIO_DOCUMENT"));
        // A missing "expectedRevision" reads as -1, which a new draft refuses as well, since it
        // needs 0.
        const qint64 expected = jsonread::integer(params, "expectedRevision", -1);
        const auto id = jsonread::optString(params, "id");
        Json draft;
        if (id) {
            Json* stored = find(*id);
            if (!stored) throw JorvFailure(QStringLiteral("STUDIO_NOT_FOUND"));
            if ((*stored)["revision"].get<qint64>() != expected) throw JorvFailure(QStringLiteral("STUDIO_CONFLICT"));
            // Copied before the erase below, because `stored` points into `drafts` and does not
            // survive it.
            draft = *stored;
            std::erase_if(drafts, [&](const Json& d) { return jsonread::string(d, "id") == *id; });
        } else {
            if (expected != 0) throw JorvFailure(QStringLiteral("STUDIO_CONFLICT"));
            QString fresh;
            // Drafts a test put in directly do not move nextId, so ids in use are skipped: with
            // "draft-1" present and nextId 1, the new draft becomes "draft-2".
            do {
                fresh = QStringLiteral("draft-%1").arg(nextId++);
            } while (find(fresh));
            draft = Json{{"id", fresh.toStdString()}, {"title", ""}, {"revision", 0}};
        }
        draft["title"] = jsonread::string(*document, "title").toStdString();
        // A new draft starts from 0 above, so its first save gives 1; a stored draft at 1 goes to
        // 2.
        draft["revision"] = draft["revision"].get<qint64>() + 1;
        draft["document"] = *document;
        drafts.insert(drafts.begin(), draft);
        return Json{{"id", draft["id"]}, {"revision", draft["revision"]}};
    }
    if (method == QLatin1String("studio.preview")) {
        const QString id = jsonread::string(params, "id");
        const Json* draft = find(id);
        if (!draft) throw JorvFailure(QStringLiteral("STUDIO_NOT_FOUND"));
        // The revision comes from the request and is not compared with the stored one: "draft-1"
        // at 1 gives "preview-draft-1-1".
        return Json{
            {"instanceId",
             ("preview-" + id + "-" + QString::number(jsonread::integer(params, "revision", 0))).toStdString()}};
    }
    throw JorvFailure(QStringLiteral("METHOD_NOT_FOUND"));
}

QCoro::Task<Json> FakeStudioBackend::call(QString method, Json params) {
    // Recorded before the wait, so held and failing calls are in the list too.
    calls.push_back(Json{{"method", method.toStdString()}, {"params", params}});
    if (hold) {
        JorvCompleter<bool> held;
        m_held.push_back(held);
        auto waiting = held.wait();
        co_await waiting;
    }
    const auto scripted = overrides.find(method);
    if (scripted != overrides.end()) {
        // Copied out of the map, so an answer that changes `overrides` does not destroy the
        // function being run.
        const auto answer = scripted->second;
        co_return answer(params);
    }
    co_return store.answer(method, params);
}

QCoro::Task<void> FakeStudioBackend::refresh() {
    ++refreshes;
    if (refreshFails) throw JorvFailure(QStringLiteral("SERVICE_CLOSED"));
    co_return;
}

void FakeStudioBackend::release() {
    // The list is taken first: if completing one call leads to another held call, that one joins
    // the fresh list and waits for the next release().
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& completer : held) completer.complete(true);
}

std::vector<Json> FakeStudioBackend::callsOf(const QString& method) const {
    std::vector<Json> out;
    for (const Json& c : calls) {
        if (c.value("method", "") == method.toStdString()) out.push_back(c);
    }
    return out;
}

}  // namespace kelto::test
