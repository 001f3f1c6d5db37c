/* The CoreFoundation string calls a plug-in's macOS form uses, and the QuickDraw point type,
 * for building and running it on Linux. A CFStringRef is an NSString (toll-free, as on macOS). */
#ifndef MSV_APPKIT_STANDIN_COREFOUNDATION_H
#define MSV_APPKIT_STANDIN_COREFOUNDATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSV_APPKIT_API __attribute__((visibility("default")))

typedef const struct __CFString *CFStringRef;
typedef const void *CFTypeRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef uint32_t CFStringEncoding;

#define kCFAllocatorDefault ((CFAllocatorRef)0)
enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100
};

/* Null when the bytes are not text in that encoding. */
MSV_APPKIT_API CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding);
MSV_APPKIT_API CFStringEncoding CFStringGetSystemEncoding(void);
MSV_APPKIT_API void CFRelease(CFTypeRef object);

/* QuickDraw's point: vertical first, 16 bits each. */
typedef struct Point {
    short v;
    short h;
} Point;

#ifdef __cplusplus
}
#endif

#endif
