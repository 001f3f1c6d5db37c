// The property lists as tabled for each deliverable, written out byte by byte. Codes are stored
// reversed ("8BIM" as M I B 8), numbers little-endian; the comment before each property gives
// its offset in the list.
#pragma once

#include <cstdint>
#include <vector>

namespace pipl_test {

// Whether the build has each deliverable: then its files must exist, and a missing one fails.
#ifdef MSV_Zaridirode_BUILT
inline constexpr bool kFogBuilt = true;
#else
inline constexpr bool kFogBuilt = false;
#endif
#ifdef MSV_Depth_BUILT
inline constexpr bool kDepthBuilt = true;
#else
inline constexpr bool kDepthBuilt = false;
#endif

// Fog effect "Zaridirode": 294 bytes.
inline const std::vector<uint8_t> kFogList = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,  // version 1, list version 0, 12 properties
    // 10: kind, 4 bytes, "eFKT"
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'T', 'K', 'F', 'e',
    // 30: name, 12 bytes: length 10, "Zaridirode", one zero
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 12, 0, 0, 0, 10, 'Z', 'a', 'r', 'i', 'd', 'i', 'r', 'o', 'd',
    'e', 0,
    // 58: catg, 12 bytes: length 8, "Mistvale", three zeros
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 12, 0, 0, 0, 8, 'M', 'i', 's', 't', 'v', 'a', 'l', 'e', 0, 0, 0,
    // 86: 8664, 16 bytes: "EntryPointFunc", terminator, one zero
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 16, 0, 0, 0, 'E', 'n', 't', 'r', 'y', 'P', 'o', 'i', 'n', 't',
    'F', 'u', 'n', 'c', 0, 0,
    // 118: ePVR, 4 bytes: 2, 0
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
    // 138: eSVR, 4 bytes: 13, 17
    'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 13, 0, 17, 0,
    // 158: eVER, 4 bytes: 0x0012BE03
    'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x03, 0xBE, 0x12, 0x00,
    // 178: eINF, 2 bytes: 0, then two padding bytes outside the length
    'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
    // 198: eGLO, 4 bytes: 0x06000401
    'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x04, 0x00, 0x06,
    // 218: eGL2, 4 bytes: 0x00001400
    'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x14, 0x00, 0x00,
    // 238: eMNA, 20 bytes: length 16, "MiVa Fog Orlimat", three zeros
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 20, 0, 0, 0, 16, 'M', 'i', 'V', 'a', ' ', 'F', 'o', 'g', ' ',
    'O', 'r', 'l', 'i', 'm', 'a', 't', 0, 0, 0,
    // 274: aeFL, 4 bytes: 0
    'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
    // 294: end
};

// Depth effect "Vedev": 282 bytes.
inline const std::vector<uint8_t> kDepthList = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
    // 10: kind
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'T', 'K', 'F', 'e',
    // 30: name, 8 bytes: length 5, "Vedev", two zeros
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 8, 0, 0, 0, 5, 'V', 'e', 'd', 'e', 'v', 0, 0,
    // 54: catg
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 12, 0, 0, 0, 8, 'M', 'i', 's', 't', 'v', 'a', 'l', 'e', 0, 0, 0,
    // 82: 8664
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 16, 0, 0, 0, 'E', 'n', 't', 'r', 'y', 'P', 'o', 'i', 'n', 't',
    'F', 'u', 'n', 'c', 0, 0,
    // 114: ePVR
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
    // 134: eSVR
    'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 13, 0, 17, 0,
    // 154: eVER
    'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x03, 0xBE, 0x12, 0x00,
    // 174: eINF
    'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
    // 194: eGLO
    'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x04, 0x00, 0x06,
    // 214: eGL2: 0
    'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
    // 234: eMNA, 12 bytes: length 10, "MiVa Vedev", one zero
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 12, 0, 0, 0, 10, 'M', 'i', 'V', 'a', ' ', 'V', 'e', 'd', 'e',
    'v', 0,
    // 262: aeFL
    'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
    // 282: end
};

// A general plug-in, the depth helper "VizidAzirar": 146 bytes.
inline const std::vector<uint8_t> kGeneralList = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,  // five properties
    // 10: kind, "AEgx"
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'x', 'g', 'E', 'A',
    // 30: name, 12 bytes: length 11, "VizidAzirar", no padding
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 12, 0, 0, 0, 11, 'V', 'i', 'z', 'i', 'd', 'A', 'z', 'i', 'r',
    'a', 'r',
    // 58: catg, 16 bytes: length 14, "General Plugin", one zero
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 16, 0, 0, 0, 14, 'G', 'e', 'n', 'e', 'r', 'a', 'l', ' ', 'P',
    'l', 'u', 'g', 'i', 'n', 0,
    // 90: vers, 0x00030000
    'M', 'I', 'B', '8', 's', 'r', 'e', 'v', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x00, 0x03, 0x00,
    // 110: 8664, 20 bytes: "GPMain_VizidAzirar" (18), terminator, one zero
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 20, 0, 0, 0, 'G', 'P', 'M', 'a', 'i', 'n', '_', 'V', 'i', 'z',
    'i', 'd', 'A', 'z', 'i', 'r', 'a', 'r', 0, 0,
    // 146: end
};

}  // namespace pipl_test
