// The menu model the launch builds, and its key equivalents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mac/application.h"
#include "host/mac/menu_bar.h"

namespace vok::host::mac {
namespace {

// Checks the menu tree that buildMenuBar hangs on NSApp and what its key equivalents send. MenuBar
// creates the application object first and the menu second, then hands the submenu of the single
// top item to the tests as appMenu_. KeyEquivalents builds on this by swapping five action methods
// of NSApplication for recordAction, which logs selectors in actionsSeen and does nothing else.
// The last test leaves the real action in place and watches a child process end.
constexpr NSEventModifierFlags kCommand = 0x100000;

class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = NSAutoreleasePool::alloc()->init();
    app_ = Application::alloc()->init();
    buildMenuBar();
    NSMenu* main = NSApp->mainMenu();
    ASSERT_NE(main, nil);
    ASSERT_EQ(main->numberOfItems(), 1);
    // Borrowed from the menu tree, so TearDown does not release it. A failed ASSERT in SetUp skips
    // the test body, but TearDown still runs.
    appMenu_ = main->itemAtIndex(0)->submenu();
    ASSERT_NE(appMenu_, nil);
  }
  void TearDown() override {
    app_->release();
    pool_->release();
  }
  NSAutoreleasePool* pool_ = nil;
  Application* app_ = nil;
  NSMenu* appMenu_ = nil;
};

TEST_F(MenuBar, MainMenuHoldsTheApplicationMenu) {
  NSMenu* main = NSApp->mainMenu();
  EXPECT_STREQ(main->title()->UTF8String(), "MainMenu");
  NSMenuItem* apple = main->itemAtIndex(0);
  EXPECT_STREQ(apple->title()->UTF8String(), "Apple");
  EXPECT_EQ(apple->action(), nullptr);
  EXPECT_STREQ(apple->keyEquivalent()->UTF8String(), "");
  EXPECT_STREQ(appMenu_->title()->UTF8String(), "Apple");
  EXPECT_EQ(NSApp->appleMenu(), appMenu_) << "registered through setAppleMenu:";
}

TEST_F(MenuBar, ApplicationMenuHasElevenEntriesInOrder) {
  struct Entry {
    bool separator;
    const char* title;
    const char* action;  // nullptr: none
    const char* key;
    NSEventModifierFlags mask;
    bool targetIsApp;
  } want[] = {
      {false, "About vok", "orderFrontStandardAboutPanel:", "", kCommand, true},
      {true, "", nullptr, "", kCommand, false},
      {false, "Preferences...", nullptr, ",", kCommand, false},
      {true, "", nullptr, "", kCommand, false},
      {false, "Services", nullptr, "", kCommand, false},
      {true, "", nullptr, "", kCommand, false},
      {false, "Hide vok", "hide:", "h", kCommand, true},
      {false, "Hide Others", "hideOtherApplications:", "h", 0x180000, true},
      {false, "Show All", "unhideAllApplications:", "", kCommand, true},
      {true, "", nullptr, "", kCommand, false},
      {false, "Quit vok", "terminate:", "q", kCommand, true},
  };
  ASSERT_EQ(appMenu_->numberOfItems(), 11);
  for (int i = 0; i < 11; ++i) {
    NSMenuItem* got = appMenu_->itemAtIndex(i);
    const Entry& w = want[i];
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    EXPECT_EQ(got->isSeparatorItem(), w.separator);
    // Only the kind of a separator is compared; the other fields of its row are fillers.
    if (w.separator) continue;
    EXPECT_STREQ(got->title()->UTF8String(), w.title);
    EXPECT_EQ(got->action(), w.action ? sel_registerName(w.action) : nullptr);
    EXPECT_STREQ(got->keyEquivalent()->UTF8String(), w.key);
    // Both Hide items use h, so the mask is what tells them apart: 0x180000 is kCommand plus the
    // option bit 0x80000.
    EXPECT_EQ(got->keyEquivalentModifierMask(), w.mask);
    EXPECT_EQ(got->target(), w.targetIsApp ? static_cast<id>(NSApp) : nil);
  }
}

TEST_F(MenuBar, ServicesMenuIsEmptyAndInstalledTwice) {
  NSMenu* services = NSApp->servicesMenu();
  ASSERT_NE(services, nil);
  EXPECT_STREQ(services->title()->UTF8String(), "Services");
  EXPECT_EQ(services->numberOfItems(), 0);
  EXPECT_EQ(appMenu_->itemAtIndex(4)->submenu(), services);
  // The ordinary entries except Services at index 4; the separators at 1, 3, 5 and 9 are left out.
  for (int i : {0, 2, 6, 7, 8, 10}) EXPECT_EQ(appMenu_->itemAtIndex(i)->submenu(), nil) << "entry " << i + 1;
}

std::vector<std::string> actionsSeen;

// Has the shape of an action method: receiver, selector, sender. The selector tells which action
// was sent, so one function can stand for all five.
id recordAction(id, SEL selector, id) {
  actionsSeen.push_back(sel_getName(selector));
  return nil;
}

// Key equivalents sent to the main menu, with the actions replaced by a recorder.
class KeyEquivalents : public MenuBar {
 protected:
  void SetUp() override {
    MenuBar::SetUp();
    for (const char* name : kActions) {
      // The old implementations are kept in the order of kActions, and TearDown pairs them by
      // index. These are instance methods, so the class itself is changed, not its metaclass.
      saved_.push_back(class_replaceMethod(NSApplication::class_(), sel_registerName(name),
                                           reinterpret_cast<IMP>(&recordAction)));
    }
    actionsSeen.clear();
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      // The change holds for the whole process: without this step later tests would record these
      // actions and not perform them.
      class_replaceMethod(NSApplication::class_(), sel_registerName(kActions[i]), saved_[i]);
    }
    MenuBar::TearDown();
  }
  static constexpr const char* kActions[] = {"hide:", "hideOtherApplications:", "terminate:",
                                             "orderFrontStandardAboutPanel:", "unhideAllApplications:"};
  std::vector<IMP> saved_;
};

// The modifiers must match exactly: h with option but no command sends nothing, and neither does q
// once shift is added. The comma belongs to Preferences..., yet with no action to send the call
// reports NO.
TEST_F(KeyEquivalents, CommandAndOptionSelectTheItem) {
  struct Case {
    const char* key;
    NSEventModifierFlags flags;
    const char* action;  // nullptr: nothing sent
  } cases[] = {
      {"q", NSCommandKeyMask, "terminate:"},
      {"h", NSCommandKeyMask, "hide:"},
      {"h", NSCommandKeyMask | NSAlternateKeyMask, "hideOtherApplications:"},
      {"h", NSAlternateKeyMask, nullptr},
      {"q", 0, nullptr},
      {"q", NSCommandKeyMask | NSShiftKeyMask, nullptr},
      {",", NSCommandKeyMask, nullptr},  // Preferences... has no action
      {"x", NSCommandKeyMask, nullptr},
  };
  for (const Case& c : cases) {
    actionsSeen.clear();
    NSString* key = NSString::stringWithUTF8String(c.key);
    BOOL sent = NSApp->mainMenu()->performKeyEquivalent(NSEvent::keyEventWithType(NSKeyDown, c.flags, key, key, NO));
    SCOPED_TRACE(std::string(c.key) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(sent, c.action != nullptr);
    if (c.action) {
      ASSERT_EQ(actionsSeen.size(), 1u);
      EXPECT_EQ(actionsSeen[0], c.action);
    } else {
      EXPECT_TRUE(actionsSeen.empty());
    }
  }
}

// The child exits with 3 if sendEvent returns, so status 0 shows that the key event itself ended
// the process, by way of the menu's terminate: item.
TEST(QuitItem, EndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the audio test leaves a device thread running
  EXPECT_EXIT(
      {
        NSAutoreleasePool::alloc()->init();
        Application::alloc()->init();
        buildMenuBar();
        NSEvent* ctrlQ = NSEvent::keyEventWithType(NSKeyDown, NSCommandKeyMask, "q"_ns, "q"_ns, NO);
        NSApp->sendEvent(ctrlQ);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vok::host::mac
