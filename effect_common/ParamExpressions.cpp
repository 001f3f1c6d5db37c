/*
 * Holds the two fourteen-entry expression tables that WriteExpressions copies onto parameter
 * streams by index. Each linking entry wraps its lookup in try/catch and falls back to `value`, so
 * a missing master layer or effect leaves the parameter's own value in place. Entry 1 addresses
 * the master effect's first parameter by index, while entries 2 to 7 address parameters by name.
 */
#include "ParamExpressions.h"

namespace fog {

// Entries 9 to 11 take the x, y and z components of toComp([0,0,0]), the layer origin in
// composition space.
const char *const kParamExpressions[14] = {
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

}  // namespace fog

namespace depth {

// Unlike the fog table, entry 11 here takes the z component from toWorld rather than toComp, and
// each linking entry has a space before its closing brace.
const char *const kParamExpressions[14] = {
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

}  // namespace depth
