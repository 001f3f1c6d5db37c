/* The basic suite: the host's door to every other suite, found by name and version. */
#ifndef MSV_HOST_API_SP_BASIC_H
#define MSV_HOST_API_SP_BASIC_H

#include "ae_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SPErr;
typedef uint8_t SPBoolean;

enum { kSPNoError = 0, kSPSuiteNotFoundError = 0x53214e46 /* "S!NF" */, kSPOutOfMemoryError = -108 };

typedef struct SPBasicSuite {
    /* On success *suite points at the suite's function table; a name or version the host
     * does not have is refused and *suite is left null. */
    SPErr (*AcquireSuite)(const char *name, int32_t version, const void **suite);
    SPErr (*ReleaseSuite)(const char *name, int32_t version);
    SPBoolean (*IsEqual)(const char *token1, const char *token2);
    SPErr (*AllocateBlock)(size_t size, void **block);
    SPErr (*FreeBlock)(void *block);
    SPErr (*ReallocateBlock)(void *block, size_t new_size, void **new_block);
    SPErr (*Undefined)(void);
} SPBasicSuite;

#ifdef __cplusplus
}
#endif

#endif
