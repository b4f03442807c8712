#pragma once

#include <string_view>

namespace nimbra {

// Build settings of the direct-download edition (CMake cache variables NIMBRA_UPDATE_FEED_URL
// and NIMBRA_UPDATE_PUBLIC_KEY, empty by default): the https address of the update feed and the
// standard Base64 text of the Ed25519 public key that signs the update archives. Either one
// empty or invalid leaves the updater unconfigured.
std::string_view updateFeedAddressBuildSetting();
std::string_view updatePublicKeyBuildSetting();
// The version of this build (the project version).
std::string_view applicationVersion();

}  // namespace nimbra
