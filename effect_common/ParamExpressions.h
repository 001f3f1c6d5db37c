// Expression texts indexed by an effect's parameter index. Entries 9 to 11 tie the hidden
// position parameters to the layer; entries 1 to 7 link a copy to the master control layer.
// Entries 0, 8, 12 and 13 are empty. The two tables differ in spacing on purpose: projects
// already carry these exact texts.
#pragma once

namespace fog {
extern const char *const kParamExpressions[14];
}

namespace depth {
extern const char *const kParamExpressions[14];
}
