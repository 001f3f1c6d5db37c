/* Basic value types shared by the effect API and the AEGP suites.
 * Plain C so that plug-ins, the host and the tools all see one layout. */
#ifndef MSV_HOST_API_AE_TYPES_H
#define MSV_HOST_API_AE_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef double A_FpLong;
typedef float A_FpShort;
typedef int64_t A_long_long;
typedef uint64_t A_u_longlong;
typedef int32_t A_Err;
typedef uint16_t A_UTF16Char;

typedef struct A_Time {
    A_long value;
    A_u_long scale;
} A_Time;

typedef struct A_Ratio {
    A_long num;
    A_u_long den;
} A_Ratio;

/* Row-vector convention: a point is a row vector on the left, translation is row 3. */
typedef struct A_Matrix4 {
    A_FpLong mat[4][4];
} A_Matrix4;

typedef struct A_FloatPoint {
    A_FpLong x, y;
} A_FloatPoint;

typedef struct A_FloatPoint3 {
    A_FpLong x, y, z;
} A_FloatPoint3;

typedef struct A_LegacyRect {
    A_short top, left, bottom, right;
} A_LegacyRect;

typedef struct A_Color {
    A_FpLong alpha, red, green, blue;
} A_Color;

typedef A_long PF_Err;
typedef A_Boolean PF_Boolean;
typedef A_long PF_Fixed; /* 16.16 fixed point */
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef A_long PF_ParamIndex;

#define PF_Fixed_ONE ((PF_Fixed)0x00010000L)

typedef struct PF_Point {
    A_long h, v;
} PF_Point;

typedef struct PF_LRect {
    A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;

typedef struct PF_RationalScale {
    A_long num;
    A_u_long den;
} PF_RationalScale;

typedef struct PF_SpecVersion {
    A_short major;
    A_short minor;
} PF_SpecVersion;

/* Pixels are stored alpha first. */
typedef struct PF_Pixel {
    A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

typedef struct PF_Pixel16 {
    A_u_short alpha, red, green, blue;
} PF_Pixel16;

typedef struct PF_PixelFloat {
    PF_FpShort alpha, red, green, blue;
} PF_PixelFloat;
typedef PF_PixelFloat PF_Pixel32;

/* Channel maxima the host uses. */
#define PF_MAX_CHAN8 255
#define PF_MAX_CHAN16 32768
#define PF_HALF_CHAN16 16384

/* An opaque memory handle owned by the host. */
typedef struct PF_HandleOpaque *PF_Handle;

#ifdef __cplusplus
}
#endif

#endif
