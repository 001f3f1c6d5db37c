// The depth helper's identity and property list, defined once.
#pragma once

#include "msv_pipl/Description.h"

namespace depth_helper {

constexpr char kPiplName[] = "VizidAzirar";
constexpr char kCategory[] = "General Plugin";
constexpr char kEntryPoint[] = "GPMain_VizidAzirar";

constexpr msv::pipl::GeneralPluginDescription kPipl = {kPiplName, kCategory, 0x00030000u, kEntryPoint};

}  // namespace depth_helper
