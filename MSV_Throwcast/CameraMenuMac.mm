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

PF_Err DoClick(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *extra) {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    NSMutableArray *items = [[NSMutableArray alloc] init];
    [items addObject:@"None"];
    [items addObject:@"-"];
    std::vector<A_long> ids = {0, 0};
    PF_Err err = PF_Err_NONE;
    try {
        err = GatherCameras(in_data, [&](A_long layerId, const char *name) {
            CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, name, CFStringGetSystemEncoding());
            if (!text) return static_cast<PF_Err>(PF_Err_OUT_OF_MEMORY);
            [items addObject:(NSString *)text];
            CFRelease(text);
            ids.push_back(layerId);
            return static_cast<PF_Err>(PF_Err_NONE);
        });
    } catch (A_Err thrown) {
        err = thrown;
    }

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
    [items release];
    [pool release];
    return err;
}

}  // namespace throwcast
