// Stands in for AppKit: the shared application and its run loop, menus with
// key equivalents, windows, views, events, tracking areas and screens.
//
// `NSApplicationMain` connects to the display (SDL video on X11), reads
// NSPrincipalClass from the main bundle's Info.plist, creates that class by
// name as the shared application (`NSApp`), asks NSBundle to load the main nib
// (NSMainNibFile, nil when the plist names none) with NSApp as owner through
// the method table, sends the delegate applicationWillFinishLaunching: and
// applicationDidFinishLaunching:, then runs the event loop on the main thread.
// It never returns. With no display it prints one line naming the cause and
// exits with status 1; an Info.plist it cannot read, one that names no
// principal class or a class the runtime does not know, a principal class
// that is no NSApplication, and a main nib that does not load end it the
// same way. A VOK_REALTIME other than on or off (refresh_priority.h) is
// refused first, with one line and status 2.
//
// Events: SDL events become NSEvents sent to the key window. Motion without
// the primary button is mouseMoved: (only inside an active tracking area of the
// content view), with it mouseDragged:; primary button down/up; key down (with
// isARepeat) and key up with their characters. locationInWindow counts y up
// from the bottom: SDL row r arrives as y = contentHeight - 1 - r. While a
// drag leaves the window, positions outside it arrive as they are. The window
// manager's close (WM_DELETE_WINDOW) is the window's close, which tells its
// delegate windowWillClose:.
//
// Key equivalents go through the main menu first: Ctrl stands for Command and
// Alt for Option; an item matches when its key equals the key's character and
// its modifier mask equals the pressed Command/Option/Shift modifiers.
// hide: minimizes the window; hideOtherApplications: and
// unhideAllApplications: have no Linux meaning and do nothing;
// terminate: ends the process with exit(0), once the display links and
// audio queues have stopped (process/ending.h), as does a window's close.
//
// Limits on Linux: menus are a model only (nothing is drawn); no
// application activation (setHidesOnDeactivate: is recorded only); one screen
// (display 0, nil when there is none); window levels above normal keep the
// window on top; key characters follow the key's symbol, with Shift applied to
// letters only. Threads: everything here is main-thread only.
#pragma once

#include "platform/ns_application.h"
#include "platform/ns_event.h"
#include "platform/ns_menu.h"
#include "platform/ns_view.h"
#include "platform/ns_window.h"
