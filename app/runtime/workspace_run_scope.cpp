#include "app/runtime/workspace_run_scope.h"

namespace kelto {

Json ExtensionAuthoringBinding::toJson() const {
    Json j = Json::object();
    j["leaseRef"] = qStringToJson(leaseRef);
    j["skillRoot"] = qStringToJson(skillRoot);
    return j;
}

Json JorvAuthoringBinding::toJson() const {
    Json j = Json::object();
    j["appId"] = qStringToJson(appId);
    j["contractRef"] = qStringToJson(contractRef);
    return j;
}

}  // namespace kelto
