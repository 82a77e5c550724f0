#pragma once

// The parts of a remote connection's address as they are written: hosts are
// compared in their written form (a URL library would rewrite 127.1 to
// 127.0.0.1), and query values are read from the raw text.

#include <QString>
#include <QStringList>

#include <optional>

namespace kelto::mcpurl {

struct Address {
    QString scheme;  // lower-cased
    QString host;    // as written, ASCII lower-cased; IPv6 keeps its brackets
    QString port;    // as written, empty when none
    bool userInfo = false;
    bool fragment = false;
};

// Nothing when the text is not an absolute address with an authority.
std::optional<Address> split(const QString& url);

// Whether a remote connection may use this address.
bool acceptable(const QString& url);

// Every query value, each as written and percent-decoded ("+" as a space).
QStringList queryValues(const QString& url);

}  // namespace kelto::mcpurl
