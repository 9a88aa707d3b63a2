/*
 * Builds the menus from the inside out. The Services menu comes first because both NSApp and the
 * application menu need it; the application menu is then filled and hung in the main menu. Item
 * titles inside the application menu go through the main bundle's localized strings, while the
 * menus' own titles are fixed.
 */
#include "host/mac/menu_bar.h"

#include "platform/appkit.h"

namespace vok::host::mac {
namespace {

// Masks are AppKit's: NSCommandKeyMask with NSAlternateKeyMask.
constexpr NSEventModifierFlags kHideOthersMask = 0x180000;

NSString* localized(NSString* key) {
  return NSBundle::mainBundle()->localizedStringForKey(key, ""_ns, nil);
}

// The localized word comes first and the program's name second, whatever the language; a
// translation cannot change that order.
NSString* named(NSString* key) {
  return NSString::stringWithFormat("%@ %@"_ns, localized(key), "vok"_ns);
}

SEL selector(const char* name) { return sel_registerName(name); }

// item is reused, so each setTarget applies to the item added just before it. With NSApp as target
// the action goes straight there instead of along the responder chain.
void fillApplicationMenu(NSMenu* appMenu, NSMenu* services) {
  NSMenuItem* item = appMenu->addItemWithTitle(named("About"_ns), selector("orderFrontStandardAboutPanel:"), ""_ns);
  item->setTarget(NSApp);
  appMenu->addItem(NSMenuItem::separatorItem());
  appMenu->addItemWithTitle(localized("Preferences..."_ns), nullptr, ","_ns);
  appMenu->addItem(NSMenuItem::separatorItem());
  item = appMenu->addItemWithTitle(localized("Services"_ns), nullptr, ""_ns);
  appMenu->setSubmenu(services, item);
  appMenu->addItem(NSMenuItem::separatorItem());
  item = appMenu->addItemWithTitle(named("Hide"_ns), selector("hide:"), "h"_ns);
  item->setTarget(NSApp);
  item = appMenu->addItemWithTitle(localized("Hide Others"_ns), selector("hideOtherApplications:"), "h"_ns);
  // 0x180000 is Command (0x100000) plus Option (0x080000), which keeps this "h" apart from the
  // plain Command-H of Hide.
  item->setKeyEquivalentModifierMask(kHideOthersMask);
  item->setTarget(NSApp);
  item = appMenu->addItemWithTitle(localized("Show All"_ns), selector("unhideAllApplications:"), ""_ns);
  item->setTarget(NSApp);
  appMenu->addItem(NSMenuItem::separatorItem());
  item = appMenu->addItemWithTitle(named("Quit"_ns), selector("terminate:"), "q"_ns);
  item->setTarget(NSApp);
}

}  // namespace

void buildMenuBar() {
  // Autoreleased like the other two menus: after the launch sequence's pool goes, each lives on
  // through what it was installed in.
  auto* services = static_cast<NSMenu*>(NSMenu::alloc()->initWithTitle("Services"_ns)->autorelease());
  NSApp->setServicesMenu(services);
  auto* appMenu = static_cast<NSMenu*>(NSMenu::alloc()->initWithTitle("Apple"_ns)->autorelease());
  fillApplicationMenu(appMenu, services);
  auto* mainMenu = static_cast<NSMenu*>(NSMenu::alloc()->initWithTitle("MainMenu"_ns)->autorelease());
  NSMenuItem* item = mainMenu->addItemWithTitle("Apple"_ns, nullptr, ""_ns);
  mainMenu->setSubmenu(appMenu, item);
  NSApp->setMainMenu(mainMenu);
  // Sent by selector name because AppKit's public headers do not declare setAppleMenu:.
  NSApp->performSelector(sel_registerName("setAppleMenu:"), appMenu);
}

}  // namespace vok::host::mac
