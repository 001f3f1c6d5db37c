// The depth effect's parameters as projects, its general plug-in and the tests know them: indices,
// names, popup values and the expression texts written onto them. Order, names, ids and texts are
// a fixed interface: saved projects and linked copies refer to them.
#pragma once

#include "host_api.h"

namespace vedev {

enum ParamIndex : PF_ParamIndex {
    kParamInput = 0,
    kParamMode,
    kParamMinInput,
    kParamMaxInput,
    kParamMinOutput,
    kParamMaxOutput,
    kParamCurve,
    kParamChannels,
    kParamTransformStart,
    kParamPositionX,
    kParamPositionY,
    kParamPositionZ,
    kParamTransformEnd,
    kParamCount
};

// Names by index; the input layer (0) is named by the host.
inline constexpr const char *kParamNames[kParamCount] = {
    "",      "Mode",     "Minimum Input Vedev", "Maximum Input Vedev", "Minimum Output Vedev", "Maximum Output Vedev",
    "Curve", "Channels", "Transform",           "Position X",          "Position Y",           "Position Z",
    "",
};

enum Mode : A_long { kModeRegular = 1, kModeHidden = 2 };
enum Curve : A_long { kCurveLinear = 1, kCurveSquared = 2, kCurveLogarithmic = 3, kCurveExponential = 4 };
enum Channels : A_long { kChannelsAlphaOnly = 1, kChannelsAlphaRgb = 2, kChannelsRgb = 3 };

// Expression texts by parameter index. Entries 9 to 11 tie the hidden position parameters to the
// layer (z in world space); entries 1 to 7 link a copy to the master control layer; the others are
// empty. They differ in spacing from the fog's on purpose: projects already carry these exact texts.
inline constexpr const char *kParamExpressions[14] = {
    "",
    "try {thisComp.layer(\"Master Vedev Control\").effect(\"Vedev\")(1) } catch (err) {value;}",
    "try {thisComp.layer(\"Master Vedev Control\").effect(\"Vedev\")(\"Minimum Input Vedev\") } catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Vedev Control\").effect(\"Vedev\")(\"Maximum Input Vedev\") } catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Vedev Control\").effect(\"Vedev\")(\"Minimum Output Vedev\") } catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Vedev Control\").effect(\"Vedev\")(\"Maximum Output Vedev\") } catch (err) "
    "{value;}",
    "try {thisComp.layer(\"Master Vedev Control\").effect(\"Vedev\")(\"Curve\") } catch (err) {value;}",
    "try {thisComp.layer(\"Master Vedev Control\").effect(\"Vedev\")(\"Channels\") } catch (err) {value;}",
    "",
    "try {toComp([0,0,0])[0]} catch (err) {value;}",
    "try {toComp([0,0,0])[1]} catch (err) {value;}",
    "try {toWorld([0,0,0])[2]} catch (err) {value;}",
    "",
    "",
};

}  // namespace vedev
