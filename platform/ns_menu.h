// NSMenu and NSMenuItem (AppKit; the whole contract in appkit.h): a model of
// the menu bar, drawn nowhere, whose key equivalents the application tries
// before the key window sees a key. Main thread only.
#pragma once

#include <vector>

#include "platform/ns_event.h"

class NSMenu;

class NSMenuItem : public NSObject {
 public:
  static NSMenuItem* alloc();
  static NSMenuItem* separatorItem();  // autoreleased
  NSMenuItem* initWithTitle(NSString* title, SEL action, NSString* keyEquivalent);
  NSString* title() const { return title_; }
  SEL action() const { return action_; }
  NSString* keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { mask_ = mask; }
  NSEventModifierFlags keyEquivalentModifierMask() const { return mask_; }
  void setTarget(id target) { target_ = target; }
  id target() const { return target_; }
  void setSubmenu(NSMenu* submenu);  // retains it
  NSMenu* submenu() const { return submenu_; }
  BOOL isSeparatorItem() const { return separator_; }

 protected:
  void dealloc() override;

 private:
  NSString* title_ = nil;
  SEL action_ = nullptr;
  NSString* keyEquivalent_ = nil;
  NSEventModifierFlags mask_ = NSCommandKeyMask;
  id target_ = nil;
  NSMenu* submenu_ = nil;
  BOOL separator_ = NO;
};

class NSMenu : public NSObject {
 public:
  static NSMenu* alloc();
  NSMenu* initWithTitle(NSString* title);
  NSString* title() const { return title_; }
  // The new item belongs to the menu; the caller gets no reference of its own.
  NSMenuItem* addItemWithTitle(NSString* title, SEL action, NSString* keyEquivalent);
  void addItem(NSMenuItem* item);  // retains it
  void setSubmenu(NSMenu* submenu, NSMenuItem* item) { item->setSubmenu(submenu); }
  NSInteger numberOfItems() const { return static_cast<NSInteger>(items_.size()); }
  NSMenuItem* itemAtIndex(NSInteger index) const;
  // Sends the action of the first item, here or in a submenu, whose key
  // equivalent matches the event; YES when one was sent.
  BOOL performKeyEquivalent(NSEvent* event);

 protected:
  void dealloc() override;

 private:
  NSString* title_ = nil;
  std::vector<NSMenuItem*> items_;
};
