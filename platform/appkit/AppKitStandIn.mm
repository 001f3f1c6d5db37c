// The AppKit stand-in: a pop-up menu is a record the test can read, and the modal click answers
// what the test scripted. Objects count themselves in and out so that tests see every release.
#import <Cocoa/Cocoa.h>

#include "msv_appkit/Script.h"

#include <map>
#include <string>
#include <vector>

namespace {

struct State {
    long pick = -1;
    bool dismiss = true;
    std::optional<double> screenHeight = 900.0;
    CFStringEncoding encoding = kCFStringEncodingUTF8;
    std::vector<msv::appkit::ShownMenu> shown;
    int loads = 0;
    int actions = 0;
    std::map<std::string, int> live, created;
};

State &state() {
    static State s;
    return s;
}

void made(const char *name) {
    ++state().live[name];
    ++state().created[name];
}
void gone(const char *name) { --state().live[name]; }

std::string utf8(NSString *s) {
    const char *c = s ? [s UTF8String] : nullptr;
    return c ? std::string(c) : std::string();
}

}  // namespace

@interface NSView (MSVStandIn)
- (void)msvSetWindow:(NSWindow *)window;
@end

@interface NSWindow (MSVStandIn)
- (NSRect)msvFrame;
- (NSUInteger)msvStyle;
- (NSUInteger)msvBacking;
- (BOOL)msvDefer;
@end

// A string that counts itself, so that tests see whether the names made for a menu are released.
@interface MSVTrackedString : NSString {
    NSString *_text;
}
- (id)initWithText:(NSString *)text;
@end

@implementation MSVTrackedString
- (id)initWithText:(NSString *)text {
    if ((self = [super init])) {
        _text = [text copy];
        made("CFString");
    }
    return self;
}
- (NSUInteger)length {
    return [_text length];
}
- (unichar)characterAtIndex:(NSUInteger)index {
    return [_text characterAtIndex:index];
}
- (void)getCharacters:(unichar *)buffer range:(NSRange)range {
    [_text getCharacters:buffer range:range];
}
- (void)dealloc {
    gone("CFString");
    [_text release];
    [super dealloc];
}
@end

extern "C" {

BOOL NSApplicationLoad(void) {
    ++state().loads;
    return YES;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *cStr, CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    NSStringEncoding ns;
    switch (encoding) {
    case kCFStringEncodingUTF8: ns = NSUTF8StringEncoding; break;
    case kCFStringEncodingASCII: ns = NSASCIIStringEncoding; break;
    case kCFStringEncodingWindowsLatin1: ns = NSWindowsCP1252StringEncoding; break;
    case kCFStringEncodingMacRoman: ns = NSMacOSRomanStringEncoding; break;
    default: return nullptr;
    }
    NSString *decoded = [[NSString alloc] initWithCString:cStr encoding:ns];
    if (!decoded) return nullptr;
    MSVTrackedString *s = [[MSVTrackedString alloc] initWithText:decoded];
    [decoded release];
    return reinterpret_cast<CFStringRef>(s);
}

CFStringEncoding CFStringGetSystemEncoding(void) { return state().encoding; }

void CFRelease(CFTypeRef object) { [static_cast<id>(const_cast<void *>(object)) release]; }

}  // extern "C"

@implementation NSColor
+ (NSColor *)colorWithCalibratedRed:(CGFloat)red green:(CGFloat)green blue:(CGFloat)blue alpha:(CGFloat)alpha {
    NSColor *c = [[[NSColor alloc] init] autorelease];
    c->_r = static_cast<float>(red);
    c->_g = static_cast<float>(green);
    c->_b = static_cast<float>(blue);
    c->_a = static_cast<float>(alpha);
    return c;
}
- (id)init {
    if ((self = [super init])) made("NSColor");
    return self;
}
- (void)dealloc {
    gone("NSColor");
    [super dealloc];
}
@end

@implementation NSView
- (id)init {
    if ((self = [super init])) made("NSView");
    return self;
}
- (NSWindow *)window {
    return _window;
}
- (void)msvSetWindow:(NSWindow *)window {
    _window = window;
}
- (void)dealloc {
    gone("NSView");
    [super dealloc];
}
@end

@implementation NSWindow
- (id)initWithContentRect:(NSRect)rect styleMask:(NSUInteger)style backing:(NSUInteger)backing defer:(BOOL)defer {
    if ((self = [super init])) {
        made("NSWindow");
        _frame = rect;
        _style = style;
        _backing = backing;
        _defer = defer;
        _contentView = [[NSView alloc] init];
        [_contentView msvSetWindow:self];
    }
    return self;
}
- (NSView *)contentView {
    return _contentView;
}
- (NSRect)msvFrame {
    return _frame;
}
- (NSUInteger)msvStyle {
    return _style;
}
- (NSUInteger)msvBacking {
    return _backing;
}
- (BOOL)msvDefer {
    return _defer;
}
- (void)dealloc {
    gone("NSWindow");
    [_contentView release];
    [super dealloc];
}
@end

@implementation NSScreen
+ (NSScreen *)mainScreen {
    if (!state().screenHeight) return nil;
    NSScreen *s = [[[NSScreen alloc] init] autorelease];
    s->_frame = NSMakeRect(0, 0, 1440, *state().screenHeight);
    return s;
}
- (NSRect)frame {
    return _frame;
}
@end

@implementation NSMenuItem
+ (NSMenuItem *)separatorItem {
    NSMenuItem *item = [[[NSMenuItem alloc] init] autorelease];
    item->_separator = YES;
    return item;
}
- (id)init {
    if ((self = [super init])) made("NSMenuItem");
    return self;
}
- (id)initWithTitle:(NSString *)title action:(SEL)action {
    if ((self = [self init])) {
        _title = [title copy];
        _action = action;
    }
    return self;
}
- (NSString *)title {
    return _title;
}
- (SEL)action {
    return _action;
}
- (id)target {
    return _target;
}
- (void)setTarget:(id)target {
    _target = target;  // not retained, as in AppKit
}
- (BOOL)isSeparatorItem {
    return _separator;
}
- (void)dealloc {
    gone("NSMenuItem");
    [_title release];
    [super dealloc];
}
@end

@implementation NSMenu
- (id)initWithTitle:(NSString *)title {
    if ((self = [super init])) {
        made("NSMenu");
        _title = [title copy];
        _items = [[NSMutableArray alloc] init];
    }
    return self;
}
- (NSMenuItem *)addItemWithTitle:(NSString *)title action:(SEL)action keyEquivalent:(NSString *)key {
    (void)key;
    NSMenuItem *item = [[NSMenuItem alloc] initWithTitle:title action:action];
    [_items addObject:item];
    [item release];
    return item;
}
- (void)insertItem:(NSMenuItem *)item atIndex:(NSInteger)index {
    if (index < 0 || static_cast<NSUInteger>(index) > [_items count]) index = static_cast<NSInteger>([_items count]);
    [_items insertObject:item atIndex:static_cast<NSUInteger>(index)];
}
- (NSMenuItem *)itemAtIndex:(NSInteger)index {
    if (index < 0 || static_cast<NSUInteger>(index) >= [_items count]) return nil;
    return [_items objectAtIndex:static_cast<NSUInteger>(index)];
}
- (NSInteger)numberOfItems {
    return static_cast<NSInteger>([_items count]);
}
- (NSString *)title {
    return _title;
}
- (void)dealloc {
    gone("NSMenu");
    [_title release];
    [_items release];
    [super dealloc];
}
@end

@implementation NSPopUpButtonCell
- (id)initTextCell:(NSString *)title pullsDown:(BOOL)pullsDown {
    (void)title;
    if ((self = [super init])) {
        made("NSPopUpButtonCell");
        _selected = -1;
        _pullsDown = pullsDown;
    }
    return self;
}
- (void)setMenu:(NSMenu *)menu {
    [menu retain];
    [_menu release];
    _menu = menu;
    _selected = -1;
}
- (NSMenu *)menu {
    return _menu;
}
- (void)selectItemAtIndex:(NSInteger)index {
    _selected = (index >= 0 && index < [_menu numberOfItems]) ? index : -1;
}
- (NSInteger)indexOfSelectedItem {
    return _selected;
}
- (void)setEnabled:(BOOL)enabled {
    _enabled = enabled;
}
// The modal menu: records what is shown, then answers the scripted pick (a separator or an index
// outside the menu cannot be picked) or, dismissed, leaves the selection as it was.
- (void)performClickWithFrame:(NSRect)frame inView:(NSView *)view {
    State &s = state();
    msv::appkit::ShownMenu shown;
    shown.title = utf8([_menu title]);
    for (NSInteger i = 0; i < [_menu numberOfItems]; ++i) {
        NSMenuItem *item = [_menu itemAtIndex:i];
        msv::appkit::ShownItem si;
        si.title = utf8([item title]);
        si.separator = [item isSeparatorItem];
        si.targeted = [item target] != nil;
        si.action = [item action] ? std::string(sel_getName([item action])) : std::string();
        shown.items.push_back(si);
    }
    shown.preselected = _selected;
    shown.enabled = _enabled;
    shown.frame[0] = frame.origin.x;
    shown.frame[1] = frame.origin.y;
    shown.frame[2] = frame.size.width;
    shown.frame[3] = frame.size.height;
    NSWindow *window = [view window];
    if (window) {
        shown.inWindowContentView = [window contentView] == view;
        const NSRect r = [window msvFrame];
        shown.windowRect[0] = r.origin.x;
        shown.windowRect[1] = r.origin.y;
        shown.windowRect[2] = r.size.width;
        shown.windowRect[3] = r.size.height;
        shown.windowStyle = [window msvStyle];
        shown.windowBacking = [window msvBacking];
        shown.windowDeferred = [window msvDefer];
    }
    if (!s.dismiss && s.pick >= 0 && s.pick < [_menu numberOfItems]) {
        NSMenuItem *item = [_menu itemAtIndex:s.pick];
        if (![item isSeparatorItem]) {
            _selected = s.pick;
            if ([item target] && [item action]) {
                [[item target] performSelector:[item action] withObject:item];
                ++s.actions;
            }
        }
    }
    shown.answered = _selected;
    s.shown.push_back(shown);
}
- (void)dealloc {
    gone("NSPopUpButtonCell");
    [_menu release];
    [super dealloc];
}
@end

namespace msv::appkit {

void reset() {
    State &s = state();
    s.pick = -1;
    s.dismiss = true;
    s.screenHeight = 900.0;
    s.encoding = kCFStringEncodingUTF8;
    s.shown.clear();
    s.loads = 0;
    s.actions = 0;
    s.created.clear();
    // Live counts stay: an object still alive from before is still alive.
}

void scriptPick(long index) {
    state().pick = index;
    state().dismiss = false;
}
void scriptDismiss() { state().dismiss = true; }
void setMainScreenHeight(std::optional<double> height) { state().screenHeight = height; }
void setSystemEncoding(std::uint32_t encoding) { state().encoding = encoding; }
std::vector<ShownMenu> shownMenus() { return state().shown; }
int applicationLoads() { return state().loads; }
int liveObjects(const std::string &className) { return state().live[className]; }
int createdObjects(const std::string &className) { return state().created[className]; }
int actionsSent() { return state().actions; }

}  // namespace msv::appkit
