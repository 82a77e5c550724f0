#pragma once

// The workbench's own interface texts, English when the interface language
// is English (the shared ones are the string table's).

#include <QString>

#include "app/ui/string_table.h"

namespace kelto::wbtext {

inline QString pick(const char* zh, const char* en) {
    return S::isEn() ? QString::fromUtf8(en) : QString::fromUtf8(zh);
}

}  // namespace kelto::wbtext
