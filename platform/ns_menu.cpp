// NSMenu and NSMenuItem, and key equivalents (contracts in appkit.h).
#include "platform/ns_menu.h"

#include <cctype>
#include <string>

#include "platform/ns_application.h"

namespace {

// Builds the menu tree and finds the item for a pressed key. The search goes depth first through
// performKeyEquivalent, and an item wins when its modifiers and key match and sendAction finds a
// target that responds. Menus own their items, and items own their strings and submenu, by retain
// count; an item's target is not retained. This mask drops other modifier bits before the
// comparison.
constexpr NSEventModifierFlags kEquivalentModifiers =
    NSCommandKeyMask | NSAlternateKeyMask | NSControlKeyMask | NSShiftKeyMask;

// Single bytes compare without case, so "q" matches "Q"; longer UTF-8 strings must be identical.
// An empty equivalent matches nothing, which keeps items without a shortcut out of the search.
bool sameKey(NSString* equivalent, NSString* pressed) {
  if (!equivalent || !pressed || equivalent->length() == 0) return false;
  std::string a = equivalent->UTF8String();
  std::string b = pressed->UTF8String();
  if (a.size() == 1 && b.size() == 1) {
    return std::tolower(static_cast<unsigned char>(a[0])) == std::tolower(static_cast<unsigned char>(b[0]));
  }
  return a == b;
}

// An item with no action is disabled, as AppKit's menu validation makes it.
BOOL sendAction(NSMenuItem* item) {
  if (!item->action()) return NO;
  // An item without a target sends its action to the application.
  id target = item->target() ? item->target() : static_cast<id>(NSApp);
  if (!target || !target->respondsToSelector(item->action())) return NO;
  target->performSelector(item->action(), item);
  return YES;
}

}  // namespace

// ---- NSMenuItem

NSMenuItem* NSMenuItem::alloc() { return new NSMenuItem; }

NSMenuItem* NSMenuItem::separatorItem() {
  NSMenuItem* item = alloc()->initWithTitle(""_ns, nullptr, ""_ns);
  item->separator_ = YES;
  return static_cast<NSMenuItem*>(item->autorelease());
}

NSMenuItem* NSMenuItem::initWithTitle(NSString* title, SEL action, NSString* keyEquivalent) {
  title_ = static_cast<NSString*>((title ? title : ""_ns)->retain());
  action_ = action;
  keyEquivalent_ = static_cast<NSString*>((keyEquivalent ? keyEquivalent : ""_ns)->retain());
  return this;
}

void NSMenuItem::setSubmenu(NSMenu* submenu) {
  // Retaining first keeps the submenu alive when the same one is set again.
  if (submenu) submenu->retain();
  if (submenu_) submenu_->release();
  submenu_ = submenu;
}

void NSMenuItem::dealloc() {
  if (title_) title_->release();
  if (keyEquivalent_) keyEquivalent_->release();
  if (submenu_) submenu_->release();
  NSObject::dealloc();
}

// ---- NSMenu

NSMenu* NSMenu::alloc() { return new NSMenu; }

NSMenu* NSMenu::initWithTitle(NSString* title) {
  title_ = static_cast<NSString*>((title ? title : ""_ns)->retain());
  return this;
}

NSMenuItem* NSMenu::addItemWithTitle(NSString* title, SEL action, NSString* keyEquivalent) {
  NSMenuItem* item = NSMenuItem::alloc()->initWithTitle(title, action, keyEquivalent);
  // The reference from alloc passes to the menu, so there is no retain here as there is in
  // addItem.
  items_.push_back(item);
  return item;
}

void NSMenu::addItem(NSMenuItem* item) {
  if (item) items_.push_back(static_cast<NSMenuItem*>(item->retain()));
}

NSMenuItem* NSMenu::itemAtIndex(NSInteger index) const {
  if (index < 0 || index >= numberOfItems()) return nil;
  return items_[static_cast<std::size_t>(index)];
}

BOOL NSMenu::performKeyEquivalent(NSEvent* event) {
  if (!event || event->type() != NSKeyDown) return NO;
  NSEventModifierFlags pressed = event->modifierFlags() & kEquivalentModifiers;
  for (NSMenuItem* item : items_) {
    if (item->isSeparatorItem()) continue;
    if (item->submenu() && item->submenu()->performKeyEquivalent(event)) return YES;
    // Modifiers must be equal, not merely included: Command+Shift is 1048576 + 131072 = 1179648
    // and does not fire a plain Command item. sendAction comes last, so a matching item that is
    // disabled lets the search go on.
    if (item->keyEquivalentModifierMask() == pressed &&
        sameKey(item->keyEquivalent(), event->charactersIgnoringModifiers()) && sendAction(item)) {
      return YES;
    }
  }
  return NO;
}

void NSMenu::dealloc() {
  for (NSMenuItem* item : items_) item->release();
  if (title_) title_->release();
  NSObject::dealloc();
}
