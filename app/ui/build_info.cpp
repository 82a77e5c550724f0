/*
 * Gives the release channel and build id as text, the id coming from a macro the build can define.
 */
#include "app/ui/build_info.h"

#ifndef KELTO_BUILD_ID
#define KELTO_BUILD_ID "local"
#endif

namespace kelto {

QString releaseChannelName(KeltoReleaseChannel channel) {
    switch (channel) {
        case KeltoReleaseChannel::preview: return QStringLiteral("preview");
    }
    return QString();
}

QString keltoBuildId() { return QStringLiteral(KELTO_BUILD_ID); }

}  // namespace kelto
