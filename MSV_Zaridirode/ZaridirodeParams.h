// The fog effect's parameters as projects, its general plug-in and the tests know them: indices,
// names, popup values and the expression texts written onto them. Order, names and texts are a
// fixed interface: saved projects and linked copies refer to them.
#pragma once

#include "host_api.h"

namespace zaridirode {

enum ParamIndex : A_long {
    kParamInput = 0,
    kParamMode = 1,
    kParamColor = 2,
    kParamStart = 3,
    kParamEnd = 4,
    kParamRolloff = 5,
    kParamDensity = 6,
    kParamGamma = 7,
    kParamTransform = 8,
    kParamPositionX = 9,
    kParamPositionY = 10,
    kParamPositionZ = 11,
    kParamTransformEnd = 12,
    kParamCount = 13
};

// Names by index; the input layer (0) is named by the host.
inline constexpr const char *kParamNames[kParamCount] = {
    "",          "Mode",       "Color",      "Start Vedev", "End Vedev", "Rolloff", "Density", "Input Gamma",
    "Transform", "Position X", "Position Y", "Position Z",  "",
};

// Popup values count from 1.
enum : A_long { kModeRegular = 1, kModeHidden = 2 };
enum : A_long { kRolloffLinear = 1, kRolloffExponential = 2, kRolloffExponentialSquared = 3 };

// Expression texts by parameter index. Entries 9 to 11 tie the hidden position parameters to the
// layer; entries 1 to 7 link a copy to the master control layer; the others are empty. Projects
// already carry these exact texts, spacing included.
inline constexpr const char *kParamExpressions[14] = {
    "",
    "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(1)} catch (err) {value;}",
    "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"Color\")} catch (err) {value;}",
    "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"Start Vedev\")} catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"End Vedev\")} catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"Rolloff\")} catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"Density\")} catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"Input Gamma\")} catch (err) "
    "{value;}",
    "",
    "try{toComp([0,0,0])[0]} catch (err) {value;}",
    "try{toComp([0,0,0])[1]} catch (err) {value;}",
    "try{toComp([0,0,0])[2]} catch (err) {value;}",
    "",
    "",
};

}  // namespace zaridirode
