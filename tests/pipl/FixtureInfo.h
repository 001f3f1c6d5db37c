// A stand-in deliverable for the embedding tests, independent of the real effects.
#pragma once

#include "msv_pipl/Description.h"

namespace pipl_fixture {

inline constexpr msv::pipl::EffectDescription kPipl = {
    "Abc", "Tests", "MiVa Fixture", "EntryPointFunc", 2, 0, 13, 17, 0x00080000u, 0x1u, 0x0u, 0x7u};

}  // namespace pipl_fixture
