// The camera click, macOS form: an AppKit pop-up menu anchored at the click, answering an item index.
#import <Cocoa/Cocoa.h>

#include "CameraControl.h"

#include <vector>

@interface TCCameraMenu : NSObject {
    NSPopUpButtonCell *cell;
    int menuItem;
}
- (void)launch:(NSMutableArray *)items
    defaultIndex:(long)defaultIndex
       backColor:(NSColor *)backColor
         clickPt:(Point)clickPt;
- (void)menuSelect:(id)sender;
- (int)menuItem;
@end

@implementation TCCameraMenu

- (void)launch:(NSMutableArray *)items
    defaultIndex:(long)defaultIndex
       backColor:(NSColor *)backColor
         clickPt:(Point)clickPt {
    (void)backColor;  // the menu keeps the system's own look
    constexpr CGFloat kWidth = 155, kHeight = 25;
    const short h = clickPt.h, v = clickPt.v;
    NSScreen *screen = [NSScreen mainScreen];
    const CGFloat screenHeight = screen ? [screen frame].size.height : 0;
    // AppKit's screen y grows upward.
    NSWindow *window = [[NSWindow alloc] initWithContentRect:NSMakeRect(h, screenHeight - v, kWidth, kHeight)
                                                   styleMask:NSBorderlessWindowMask
                                                     backing:NSBackingStoreBuffered
                                                       defer:NO];
    cell = [[NSPopUpButtonCell alloc] initTextCell:@"" pullsDown:NO];
    NSMenu *menu = [[NSMenu alloc] initWithTitle:@"Camera"];
    const NSUInteger count = [items count];
    for (NSUInteger j = 0; j < count; ++j) {
        NSString *text = [items objectAtIndex:j];
        if ([text isEqualToString:@"-"]) {
            [menu insertItem:[NSMenuItem separatorItem] atIndex:1];
        } else {
            [menu addItemWithTitle:text action:@selector(menuSelect:) keyEquivalent:@""];
            [[menu itemAtIndex:static_cast<NSInteger>(j)] setTarget:self];
        }
    }
    [cell setMenu:menu];
    if (defaultIndex >= 0 && defaultIndex < [menu numberOfItems]) [cell selectItemAtIndex:defaultIndex];
    [menu release];
    [cell setEnabled:YES];
    [cell performClickWithFrame:NSMakeRect(0, 0, kWidth, kHeight) inView:[window contentView]];
    menuItem = static_cast<int>([cell indexOfSelectedItem]);
    [cell release];
    cell = nil;
    // The window only anchored the menu.
    [window release];
}

- (void)menuSelect:(id)sender {
    (void)sender;
}

- (int)menuItem {
    return menuItem;
}

@end

namespace throwcast {

int DoCameraMenu(NSMutableArray *items, long defaultIndex, NSColor *backColor, Point clickPt) {
    NSApplicationLoad();
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    TCCameraMenu *menu = [[TCCameraMenu alloc] init];
    [menu launch:items defaultIndex:defaultIndex backColor:backColor clickPt:clickPt];
    const int chosen = [menu menuItem];
    [menu release];
    [pool release];
    return chosen;
}

namespace {

// An autorelease pool for the span of one call, released on every way out.
class Pool {
public:
    Pool() : pool_([[NSAutoreleasePool alloc] init]) {}
    ~Pool() { [pool_ release]; }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

private:
    NSAutoreleasePool *pool_;
};

// The bytes as UTF-8, each malformed piece replaced by U+FFFD as the Unicode standard recommends (one
// for every maximal subpart of a sequence): no lead bytes 80 to C1 or F5 to FF, no overlong forms
// (E0 80 80), no surrogates (ED A0 80) and nothing beyond U+10FFFF (F4 90 80 80).
std::size_t decodeUtf8(const char *text, DRAWBOT_UTF16Char *out, std::size_t units) {
    std::size_t n = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && n < units) {
        const unsigned lead = *p++;
        unsigned code = 0xFFFD;
        int more = 0;
        // The range of the next byte: narrower after E0, ED, F0 and F4, 80 to BF otherwise.
        unsigned low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        for (; more > 0; --more) {
            // A byte out of range ends the piece read so far, and is read again as a lead.
            if (*p < low || *p > high) {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (*p++ & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (code >= 0x10000) {
            if (n + 2 > units) break;
            code -= 0x10000;
            out[n++] = static_cast<DRAWBOT_UTF16Char>(0xD800 | (code >> 10));
            out[n++] = static_cast<DRAWBOT_UTF16Char>(0xDC00 | (code & 0x3FF));
        } else {
            out[n++] = static_cast<DRAWBOT_UTF16Char>(code);
        }
    }
    return n;
}

}  // namespace

// The menu makes each name a string in the system's encoding; the same string gives the drawn text.
// A name that is no text in that encoding, which the menu cannot list, is drawn as UTF-8.
std::size_t MenuTextToUtf16(const char *name, DRAWBOT_UTF16Char *out, std::size_t units) {
    const Pool pool;
    CFStringRef made = CFStringCreateWithCString(kCFAllocatorDefault, name, CFStringGetSystemEncoding());
    if (!made) return decodeUtf8(name, out, units);
    NSString *text = (NSString *)made;
    const NSUInteger length = [text length];
    std::size_t n = length < units ? static_cast<std::size_t>(length) : units;
    std::vector<unichar> chars(n);
    if (n > 0) [text getCharacters:chars.data() range:NSMakeRange(0, n)];
    // A pair that does not fit whole is left out whole.
    if (n < length && n > 0 && chars[n - 1] >= 0xD800 && chars[n - 1] <= 0xDBFF) --n;
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<DRAWBOT_UTF16Char>(chars[k]);
    CFRelease(made);
    return n;
}

PF_Err DoClick(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *extra) {
    const Pool pool;
    NSMutableArray *items = [[[NSMutableArray alloc] init] autorelease];
    [items addObject:@"None"];
    [items addObject:@"-"];
    std::vector<A_long> ids = {0, 0};
    // A suite missing throws out of the walk, and no menu opens.
    PF_Err err = GatherCameras(in_data, [&](A_long layerId, const char *name) {
        CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, name, CFStringGetSystemEncoding());
        if (!text) return static_cast<PF_Err>(PF_Err_OUT_OF_MEMORY);
        [items addObject:(NSString *)text];
        CFRelease(text);
        ids.push_back(layerId);
        return static_cast<PF_Err>(PF_Err_NONE);
    });

    // A host error while gathering still opens the menu with what was gathered.
    PF_Point global{};
    const PF_Err pointErr = ClickToScreen(in_data, extra, &global);
    if (!pointErr) {
        DRAWBOT_ColorRGBA bg = {0, 0, 0, 1};
        getBgColor(in_data, out_data, params, extra, &bg);
        NSColor *backColor = [NSColor colorWithCalibratedRed:bg.red green:bg.green blue:bg.blue alpha:1.0];
        Point at;
        at.v = static_cast<short>(static_cast<unsigned short>(global.v & 0xFFFF));
        at.h = static_cast<short>(static_cast<unsigned short>(global.h & 0xFFFF));
        A_long index = 0;
        // Any stored ordinal: the sum is formed in 64 bits.
        const long preselect = ReadCameraIndex(in_data, params, &index) ? static_cast<long>(index) + 2L : -1L;
        const int chosen = DoCameraMenu(items, preselect, backColor, at);
        if (chosen >= 0 && static_cast<std::size_t>(chosen) < ids.size()) {
            ApplyChoice(in_data, params, extra, ids[static_cast<std::size_t>(chosen)], chosen - 2);
        }
    }
    MSV_ERR(pointErr);
    return err;
}

}  // namespace throwcast
