/* The AppKit classes and calls a plug-in's macOS form uses, on GNUstep's Foundation, for building
 * and running it on Linux. Only what the pop-up menu needs; the test side is msv_appkit/Script.h. */
#ifndef MSV_APPKIT_STANDIN_COCOA_H
#define MSV_APPKIT_STANDIN_COCOA_H

#import <Foundation/Foundation.h>

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Declared inside extern "C" under C++, so C, Objective-C and C++ callers all reach the one
   unmangled symbol, exported with default visibility. */
MSV_APPKIT_API BOOL NSApplicationLoad(void);
#ifdef __cplusplus
}
#endif

/* A style mask of zero sets no decoration bits at all. */
enum { NSBorderlessWindowMask = 0 };
/* Backing-store kinds for the backing: argument of NSWindow's initializer. */
enum { NSBackingStoreRetained = 0, NSBackingStoreNonretained = 1, NSBackingStoreBuffered = 2 };

/* The components are kept as float fields, while the factory method takes CGFloat arguments. */
@interface NSColor : NSObject {
    float _r, _g, _b, _a;
}
+ (NSColor *)colorWithCalibratedRed:(CGFloat)red green:(CGFloat)green blue:(CGFloat)blue alpha:(CGFloat)alpha;
@end

@class NSWindow;

/* The window points to its view through _contentView, and the view points back through this field. */
@interface NSView : NSObject {
    NSWindow *_window; /* not retained */
}
- (NSWindow *)window;
@end

@interface NSWindow : NSObject {
    NSRect _frame;
    NSUInteger _style;
    NSUInteger _backing;
    BOOL _defer;
    NSView *_contentView;
}
- (id)initWithContentRect:(NSRect)rect styleMask:(NSUInteger)style backing:(NSUInteger)backing defer:(BOOL)defer;
- (NSView *)contentView;
@end

@interface NSScreen : NSObject {
    NSRect _frame;
}
+ (NSScreen *)mainScreen;
- (NSRect)frame;
@end

@interface NSMenuItem : NSObject {
    NSString *_title;
    SEL _action;
    id _target;
    BOOL _separator;
}
+ (NSMenuItem *)separatorItem;
- (NSString *)title;
- (SEL)action;
- (id)target;
- (void)setTarget:(id)target;
- (BOOL)isSeparatorItem;
@end

@interface NSMenu : NSObject {
    NSString *_title;
    NSMutableArray *_items;
}
- (id)initWithTitle:(NSString *)title;
- (NSMenuItem *)addItemWithTitle:(NSString *)title action:(SEL)action keyEquivalent:(NSString *)key;
- (void)insertItem:(NSMenuItem *)item atIndex:(NSInteger)index;
- (NSMenuItem *)itemAtIndex:(NSInteger)index;
- (NSInteger)numberOfItems;
- (NSString *)title;
/* insertItem:atIndex: and itemAtIndex: take signed NSInteger indices into the menu's items. */
@end

@interface NSPopUpButtonCell : NSObject {
    NSMenu *_menu;
    NSInteger _selected;
    BOOL _enabled;
    BOOL _pullsDown;
}
- (id)initTextCell:(NSString *)title pullsDown:(BOOL)pullsDown;
- (void)setMenu:(NSMenu *)menu;
- (NSMenu *)menu;
- (void)selectItemAtIndex:(NSInteger)index;
- (NSInteger)indexOfSelectedItem;
- (void)setEnabled:(BOOL)enabled;
- (void)performClickWithFrame:(NSRect)frame inView:(NSView *)view;
@end

#endif
