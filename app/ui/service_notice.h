#pragma once

// The notice banner's model: one notice above the conversation (a service
// state, a server notification, a composer message).

#include <QString>

#include <optional>

namespace kelto {

enum class KeltoNoticeTone { info, warning, danger };

QString enumName(KeltoNoticeTone tone);

struct ServiceNoticeData {
    QString title;
    QString message;
    KeltoNoticeTone tone = KeltoNoticeTone::info;
    std::optional<QString> dismissKey;
    std::optional<QString> actionLabel;
    std::optional<QString> actionUrl;

    friend bool operator==(const ServiceNoticeData&, const ServiceNoticeData&) = default;
};

// The trimmed dismiss key when not empty, else tone name, trimmed title and
// trimmed message joined by line breaks.
QString serviceNoticeDismissKey(const ServiceNoticeData& notice);

}  // namespace kelto
