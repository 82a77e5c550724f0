#pragma once

// The one writer of the tools' JSON (answers, lines and the lease marker):
// compact, keys sorted at every level.

#include <QByteArray>

#include "engine/json.h"

namespace kelto::tooljson {

// A copy of `value` whose objects hold their keys in sorted order.
Json sorted(const Json& value);

// `value` with sorted keys, compact; empty when it cannot be written (too deep).
QByteArray encode(const Json& value);

}  // namespace kelto::tooljson
