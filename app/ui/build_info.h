#pragma once

// What this build is: its version text, release channel and build id.

#include <QString>

namespace kelto {

enum class KeltoReleaseChannel { preview };

inline constexpr const char kKeltoVersion[] = "1.0.0_preview";
inline constexpr KeltoReleaseChannel kKeltoReleaseChannel = KeltoReleaseChannel::preview;

// "preview".
QString releaseChannelName(KeltoReleaseChannel channel);
// The cache setting KELTO_BUILD_ID of the build tree ("local" by default).
QString keltoBuildId();

}  // namespace kelto
