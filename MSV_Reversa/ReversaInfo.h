// The back-face effect's identity, defined once: its code and its property list both read it.
// The Windows build carries an older patch level than the Linux and macOS builds; that is the only
// difference between them. MSV_PIPL_FOR_WINDOWS selects the Windows identity for the tool that writes
// the Windows resource script on the build machine. The texts have internal linkage (see the depth
// effect's identity header).
#pragma once

#include "host_api.h"
#include "msv_pipl/Description.h"

namespace reversa {

constexpr char kDisplayName[] = "Reversa";
constexpr char kMatchName[] = "MiVa Reversa";
constexpr char kCategory[] = "Mistvale";
constexpr char kDescription[] =
    "\nAllows you to assign a different layer to display when the back of a layer is showing.\n\n";

inline constexpr A_long kMajorVersion = 2;
inline constexpr A_long kMinorVersion = 5;
#if defined(_WIN32) || defined(MSV_PIPL_FOR_WINDOWS)
inline constexpr A_long kPatchVersion = 3;
#else
inline constexpr A_long kPatchVersion = 6;
#endif
inline constexpr A_long kStage = PF_Stage_RELEASE;
inline constexpr A_long kBuild = 3;
inline constexpr A_u_long kVersion = PF_VERSION(kMajorVersion, kMinorVersion, kPatchVersion, kStage, kBuild);
#if defined(_WIN32) || defined(MSV_PIPL_FOR_WINDOWS)
static_assert(kVersion == 0x00129E03u, "packed version");
#else
static_assert(kVersion == 0x0012B603u, "packed version");
#endif

// The output buffer is sized by frame set-up (expand and shrink), and the effect reads the camera.
inline constexpr PF_OutFlags kOutFlags =
    PF_OutFlag_KEEP_RESOURCE_OPEN | PF_OutFlag_I_EXPAND_BUFFER | PF_OutFlag_PIX_INDEPENDENT |
    PF_OutFlag_I_SHRINK_BUFFER | PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr PF_OutFlags2 kOutFlags2 = PF_OutFlag2_I_USE_3D_CAMERA;
static_assert(kOutFlags == 0x06009601, "flags");
static_assert(kOutFlags2 == 2, "flags 2");

constexpr msv::pipl::EffectDescription kPipl = {kDisplayName,
                                                kCategory,
                                                kMatchName,
                                                "EntryPointFunc",
                                                2,
                                                0,
                                                13,
                                                9,
                                                kVersion,
                                                static_cast<uint32_t>(kOutFlags),
                                                static_cast<uint32_t>(kOutFlags2),
                                                0};

}  // namespace reversa
