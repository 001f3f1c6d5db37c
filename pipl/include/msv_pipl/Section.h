// Places a deliverable's property list in the ".pipl" section of the plug-in file, where the
// host reads it without loading the library. The array is a constant, so no code runs for it.
//
//     #include "MyEffectInfo.h"
//     #include "msv_pipl/Section.h"
//     MSV_PIPL_SECTION(my_effect::kPipl)
//
// Use it once per plug-in: the host expects the section to hold exactly one list. msv_add_plugin
// writes this file for a deliverable given PIPL_HEADER and PIPL_VAR.
#pragma once

#include "msv_pipl/Builder.h"

#if defined(__ELF__)

// "used" keeps the unreferenced array in the object file; "retain" keeps the section through
// --gc-sections as well.
#if defined(__has_attribute)
#if __has_attribute(retain)
#define MSV_PIPL_RETAIN_ __attribute__((retain))
#endif
#endif
#ifndef MSV_PIPL_RETAIN_
#define MSV_PIPL_RETAIN_
#endif

// AddressSanitizer must not pad the array with red zones: the section would no longer be the list.
#if defined(__clang__)
#define MSV_PIPL_NO_ASAN_ __attribute__((no_sanitize("address")))
#else
#define MSV_PIPL_NO_ASAN_  // GCC leaves variables in named sections unpadded
#endif

#define MSV_PIPL_SECTION(description)                                                                       \
    namespace {                                                                                             \
    __attribute__((section(".pipl"), used)) MSV_PIPL_RETAIN_ MSV_PIPL_NO_ASAN_ constexpr auto msvPiplList = \
        ::msv::pipl::makePipl<description>();                                                               \
    }

#else

// Other platforms carry the list as a resource (see the generated .rc).
#define MSV_PIPL_SECTION(description)

#endif
