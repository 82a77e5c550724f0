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

// `value` encoded, followed by a line feed, written whole to `fd`; nothing
// when it cannot be encoded.
void writeLine(const Json& value, int fd);

}  // namespace kelto::tooljson
