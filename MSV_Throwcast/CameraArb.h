// The camera record: the value of "Projection Camera", kept by the host in a handle and in
// projects as 16 flattened bytes. The camera is found by its ordinal among the camera layers.
#pragma once

#include "host_api.h"

#include <cstddef>

namespace throwcast {

struct CameraArb {
    A_long version;        // 2; 0 or 1 for a record of an older version, converted on copy
    A_u_char flattened;    // 0 live, 1 flattened
    A_long cameraLayerID;  // 0: no camera
    A_long cameraIndex;    // ordinal among the comp's cameras from the top; -1 never chosen, -2 "None"
};
static_assert(sizeof(CameraArb) == 16 && offsetof(CameraArb, cameraLayerID) == 8 &&
                  offsetof(CameraArb, cameraIndex) == 12,
              "the record is its own 16-byte flattened layout");

inline constexpr A_long kCameraArbVersion = 2;
inline constexpr A_long kCameraIndexUnset = -1;
inline constexpr A_long kCameraIndexNone = -2;
inline constexpr A_u_long kCameraArbFlatSize = 16;

inline constexpr CameraArb kDefaultCameraArb = {kCameraArbVersion, 0, 0, kCameraIndexUnset};

// The 16-byte form: version and ordinal little-endian, layer id big-endian, flattened 1,
// reserved bytes 0.
void FlattenCameraArb(const CameraArb &record, unsigned char out[kCameraArbFlatSize]);
// The inverse, flattened 0. Version, layer id and ordinal are taken over as stored: a record of an
// older version keeps its version until a copy converts it, and one of a newer version keeps its camera.
CameraArb UnflattenCameraArb(const unsigned char in[kCameraArbFlatSize]);

// A new handle holding the default record; 4 when the host has no memory for it.
PF_Err CreateDefaultArb(PF_InData *in_data, PF_OutData *out_data, PF_Handle *out);

// Reads the record of a value handle; a null handle or a failed lock reads as the default.
CameraArb ReadCameraArb(const PF_InData *in_data, PF_Handle handle, bool *read = nullptr);

// The arbitrary-data callback command.
PF_Err HandleArbitrary(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                       PF_ArbParamsExtra *extra);

}  // namespace throwcast
