// The gamma tables of the fog render, built once per (depth, gamma, power callback) and shared
// by every render and every instance of the effect until global set-down. Renders may ask at
// the same time; a table in use stays alive while its render holds it, whatever the cache drops.
#pragma once

#include "host_api.h"

#include <memory>

namespace zaridirode {

using PowFunc = A_FpLong (*)(A_FpLong, A_FpLong);

// The ToLinearTable for this depth and the gamma as the kernels read it (FogInfo's float);
// nullptr when the memory cannot be had.
std::shared_ptr<const float> AcquireToLinearTable(PowFunc pow, bool deep, float gamma);

// The FromLinearTable (65536 four-byte cells) for this depth and the parameter's own value;
// nullptr when the memory cannot be had.
std::shared_ptr<const void> AcquireFromLinearTable(PowFunc pow, bool deep, double gammaParam);

// Drops every cached table (tables still held by a render live on until it ends).
void ReleaseGammaTables();

}  // namespace zaridirode
