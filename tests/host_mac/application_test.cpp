// Application's init and dealloc: it owns its delegate.
#include <gtest/gtest.h>

#include "host/mac/application.h"

namespace vok::host::mac {
namespace {

class ApplicationLife : public ::testing::Test {
 protected:
  // Each test gets its own pool for autoreleased objects, emptied in TearDown after the test body
  // has released its application.
  void SetUp() override { pool_ = NSAutoreleasePool::alloc()->init(); }
  void TearDown() override { pool_->release(); }
  NSAutoreleasePool* pool_ = nil;
};

TEST_F(ApplicationLife, InitBecomesTheSharedApplicationWithItsOwnDelegate) {
  // NSApp is global to the process, so this holds only if earlier tests released their
  // application.
  ASSERT_EQ(NSApp, nil);
  Application* app = Application::alloc()->init();
  ASSERT_NE(app, nil);
  EXPECT_EQ(NSApp, app);
  auto* delegate = dynamic_cast<ApplicationDelegate*>(app->delegate());
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->retainCount(), 1u) << "the application holds the one reference";
  // The extra reference keeps the delegate alive through the application's dealloc, so its count
  // can still be read: 1, then 2, then 1 again.
  delegate->retain();
  app->release();
  EXPECT_EQ(NSApp, nil);
  EXPECT_EQ(delegate->retainCount(), 1u) << "dealloc releases the delegate";
  delegate->release();
}

TEST_F(ApplicationLife, InitGivesNilWhenTheInheritedInitDoes) {
  Application* first = Application::alloc()->init();
  ASSERT_NE(first, nil);
  // Remembered to show that the failed second init leaves the first application's delegate in
  // place.
  id firstDelegate = first->delegate();
  Application* second = Application::alloc()->init();
  EXPECT_EQ(second, nil) << "one shared application per process";
  EXPECT_EQ(NSApp, first);
  EXPECT_EQ(first->delegate(), firstDelegate);
  first->release();
}

TEST_F(ApplicationLife, DeallocWithoutADelegateRunsOnlyTheInheritedDealloc) {
  Application* app = Application::alloc()->init();
  id delegate = app->delegate();
  // Setting nil does not release the old delegate. The reference made by init is then owned by
  // nobody else, so the test releases it at the end.
  app->setDelegate(nil);
  app->release();
  EXPECT_EQ(NSApp, nil);
  EXPECT_EQ(delegate->retainCount(), 1u) << "a delegate no longer set is not released";
  delegate->release();
}

TEST_F(ApplicationLife, IsCreatedByNameAsThePrincipalClass) {
  Class cls = objc_getClass("Application");
  ASSERT_EQ(cls, Application::class_());
  // With NSApp nil, the first call creates an instance of the class passed in; the second returns
  // that same object.
  NSApplication* app = NSApplication::sharedApplication(cls);
  ASSERT_NE(dynamic_cast<Application*>(app), nullptr);
  EXPECT_EQ(NSApplication::sharedApplication(cls), app);
  EXPECT_TRUE(app->respondsToSelector(sel_registerName("setAppleMenu:"))) << "inherited from NSApplication";
  app->release();
}

}  // namespace
}  // namespace vok::host::mac
