// The fog helper's identity and property list, defined once.
#pragma once

#include "msv_pipl/Description.h"

namespace fog_helper {

constexpr char kPiplName[] = "RivurozudeDezuza";
constexpr char kCategory[] = "General Plugin";
constexpr char kEntryPoint[] = "GPMain_FogHelper";

constexpr msv::pipl::GeneralPluginDescription kPipl = {kPiplName, kCategory, 0x00030000u, kEntryPoint};

}  // namespace fog_helper
