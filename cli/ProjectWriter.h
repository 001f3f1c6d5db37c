// The host's project written back as a scene file: every composition with its layers, their flags,
// parents, effects, parameter values, expressions and hidden parameters, arbitrary-data records and
// sequence records as hexadecimal bytes. Loading the file builds the same project again.
#pragma once

#include "SceneRenderer.h"

#include "msv_host/Host.h"

#include <filesystem>
#include <string>

namespace msv::cli {

// The project as scene text. `built` and `scene` say where pictures came from; picture files are
// named relative to `folder`, where the file will be. Throws RenderError for what a scene cannot hold
// (a picture made in code).
std::string projectAsScene(host::Host &host, const BuiltScene &built, const Scene &scene,
                           const std::filesystem::path &folder);

}  // namespace msv::cli
