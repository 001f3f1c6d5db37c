/* The few Win32 menu calls a plug-in's Windows form uses, for building and running it on Linux.
 * Types and values as Win32 defines them; the calls are answered by this library, which tests
 * script (what the user picks) and observe (msv_win32/Script.h). */
#ifndef MSV_WIN32_STANDIN_WINDOWS_H
#define MSV_WIN32_STANDIN_WINDOWS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MSV_WIN32_API __attribute__((visibility("default")))
#else
#define MSV_WIN32_API
#endif

typedef int BOOL;
typedef unsigned int UINT;
typedef uintptr_t UINT_PTR;
typedef long LONG;
typedef const char *LPCSTR;
typedef struct HMENU__ *HMENU;
typedef struct HWND__ *HWND;
typedef struct tagPOINT {
    LONG x, y;
} POINT;
typedef struct tagTPMPARAMS *LPTPMPARAMS;

#define TRUE 1
#define FALSE 0

#define MF_STRING 0x00000000L
#define MF_SEPARATOR 0x00000800L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

MSV_WIN32_API HMENU CreatePopupMenu(void);
MSV_WIN32_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
MSV_WIN32_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
MSV_WIN32_API HWND WindowFromPoint(POINT point);
MSV_WIN32_API BOOL SetForegroundWindow(HWND window);
MSV_WIN32_API BOOL DestroyMenu(HMENU menu);
MSV_WIN32_API BOOL EndMenu(void);

#ifdef __cplusplus
}
#endif

#endif
