// The depth effect's identity, defined once: its code and its property list both read it.
#pragma once

#include "host_api.h"
#include "msv_pipl/Description.h"

namespace vedev {

// The display name is also the name in the About text and the effect name the helper uses; the
// match name is the identity the host stores in projects.
inline constexpr char kDisplayName[] = "Vedev";
inline constexpr char kMatchName[] = "MiVa Vedev";
inline constexpr char kCategory[] = "Mistvale";
inline constexpr char kDescription[] = "\nDisplay depth of a layer.\n\n";

inline constexpr A_long kMajorVersion = 2;
inline constexpr A_long kMinorVersion = 5;
inline constexpr A_long kPatchVersion = 7;
inline constexpr A_long kStage = PF_Stage_RELEASE;
inline constexpr A_long kBuild = 3;
// Packs the three version numbers, the stage and the build into one word; the assertion below
// stops the build if any of them changes the packed value.
inline constexpr A_u_long kVersion = PF_VERSION(kMajorVersion, kMinorVersion, kPatchVersion, kStage, kBuild);
static_assert(kVersion == 0x0012BE03u, "packed version");

// Pixel independence fits the kernels, which compute each pixel only from its own position; deep
// colour awareness goes with the 16-bit path in Render, and the parameter-UI flag is what lets
// UpdateParamsUI hide and show controls.
inline constexpr PF_OutFlags kOutFlags = PF_OutFlag_KEEP_RESOURCE_OPEN | PF_OutFlag_PIX_INDEPENDENT |
                                         PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr PF_OutFlags2 kOutFlags2 = 0;
static_assert(kOutFlags == 0x06000401, "flags");

// Names, entry point, version and flags come from the same constants the code uses, so the
// property list cannot drift from them.
inline constexpr msv::pipl::EffectDescription kPipl = {kDisplayName,
                                                       kCategory,
                                                       kMatchName,
                                                       "EntryPointFunc",
                                                       2,
                                                       0,
                                                       13,
                                                       17,
                                                       kVersion,
                                                       static_cast<uint32_t>(kOutFlags),
                                                       static_cast<uint32_t>(kOutFlags2),
                                                       0};

}  // namespace vedev
