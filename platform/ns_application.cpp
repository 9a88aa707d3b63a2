// NSApplication, NSApplicationMain and the event loop (contracts in appkit.h).
#include "platform/ns_application.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/events.h"
#include "platform/display/session.h"
#include "platform/display/windows.h"
#include "platform/present/llvmpipe_threads.h"
#include "platform/process/ending.h"
#include "platform/process/failure.h"

// Starts the process as an application, holds the one shared application object and runs the main
// thread's event loop. NSApplicationMain connects the display, picks the class through
// principalClassFor, creates the object, loads the main nib and enters run, which never returns.
// There the delegate gets its launch messages, and then each SDL event becomes either a drain of
// the perform queue or a platform dispatch. Other threads hand work to the loop through
// performSelectorOnMainThread, which queues it under a mutex and pushes a wake event. init sets
// NSApp and dealloc clears it.
NSApplication* NSApp = nil;

namespace {

// These adapters give member functions the (id, SEL, id) shape kept in the method table. The
// static_cast is unchecked, so register them on NSApplication or its subclasses alone.
id setAppleMenuImp(id self, SEL, id menu) {
  static_cast<NSApplication*>(self)->setAppleMenuInternal(static_cast<NSMenu*>(menu));
  return nil;
}
id terminateImp(id self, SEL, id sender) {
  static_cast<NSApplication*>(self)->terminate(sender);
  return nil;
}
id hideImp(id self, SEL, id sender) {
  static_cast<NSApplication*>(self)->hide(sender);
  return nil;
}
id hideOtherApplicationsImp(id self, SEL, id sender) {
  static_cast<NSApplication*>(self)->hideOtherApplications(sender);
  return nil;
}
id unhideAllApplicationsImp(id self, SEL, id sender) {
  static_cast<NSApplication*>(self)->unhideAllApplications(sender);
  return nil;
}
id orderFrontStandardAboutPanelImp(id self, SEL, id sender) {
  static_cast<NSApplication*>(self)->orderFrontStandardAboutPanel(sender);
  return nil;
}

// The cast hides the real signature, so the IMP must be called as id (*)(id, SEL, id).
void addAction(Class cls, const char* selector, id (*imp)(id, SEL, id)) {
  class_addMethod(cls, sel_registerName(selector), reinterpret_cast<IMP>(imp));
}

// Retains the new menu before releasing the old, so setting the menu already held cannot free it
// in between. With nil as the new menu it just releases, as dealloc needs.
NSMenu* retainedMenu(NSMenu* menu, NSMenu* previous) {
  if (menu) menu->retain();
  if (previous) previous->release();
  return menu;
}

// The target and the object each carry a reference taken at queueing, given back once the call has
// run.
struct PendingPerform {
  NSObject* target;
  SEL selector;
  id object;
};

// Performs asked for from other threads, waiting for the main thread.
struct PerformQueue {
  std::mutex lock;
  std::vector<PendingPerform> pending;
  Uint32 wakeEvent = 0;  // the SDL event that makes the run loop look
};

// Any thread may get here first: the static is initialized once, and the queue is never deleted,
// so a thread still posting during exit finds it intact.
PerformQueue& performQueue() {
  static PerformQueue* queue = [] {
    auto* q = new PerformQueue;
    q->wakeEvent = SDL_RegisterEvents(1);
    // SDL returns (Uint32)-1 when no event numbers are left. The loop then takes every
    // SDL_USEREVENT as a wake.
    if (q->wakeEvent == static_cast<Uint32>(-1)) q->wakeEvent = SDL_USEREVENT;
    return q;
  }();
  return *queue;
}

// Main thread, from the run loop.
void runPendingPerforms() {
  std::vector<PendingPerform> due;
  {
    PerformQueue& queue = performQueue();
    std::lock_guard<std::mutex> hold(queue.lock);
    // Takes the whole batch and drops the lock before any call, so a performed method can queue
    // another perform without deadlock. If three are queued before the first wake, that wake runs
    // all three and the next two find nothing.
    due.swap(queue.pending);
  }
  for (const PendingPerform& p : due) {
    p.target->performSelector(p.selector, p.object);
    p.target->release();
    if (p.object) p.object->release();
  }
}

[[noreturn]] void failLaunch(const std::string& cause) {
  vok::platform::fail(vok::platform::ExitStatus::environment, cause.c_str());
}

}  // namespace

Class NSApplication::class_() {
  static Class cls = [] {
    Class app = objc_registerClass("NSApplication", NSObject::class_(), [] {
      return static_cast<id>(new NSApplication);
    });
    addAction(app, "setAppleMenu:", &setAppleMenuImp);
    addAction(app, "terminate:", &terminateImp);
    addAction(app, "hide:", &hideImp);
    addAction(app, "hideOtherApplications:", &hideOtherApplicationsImp);
    addAction(app, "unhideAllApplications:", &unhideAllApplicationsImp);
    addAction(app, "orderFrontStandardAboutPanel:", &orderFrontStandardAboutPanelImp);
    return app;
  }();
  return cls;
}

NSApplication* NSApplication::sharedApplication(Class cls) {
  if (NSApp) return NSApp;
  // A registered class supplies its own allocator, so a subclass can become the application.
  // NSApplication is the fallback for a null class or one without an allocator.
  id object = (cls && cls->allocate) ? cls->allocate() : static_cast<id>(new NSApplication);
  // Gives null when init returns nil or when the object is not an NSApplication.
  return dynamic_cast<NSApplication*>(object->init());
}

NSApplication* NSApplication::init() {
  if (NSApp && NSApp != this) {
    // Releases the object it was called on, so callers must go on with the returned pointer and
    // not with the one they allocated.
    release();
    return nil;
  }
  NSApp = this;
  return this;
}

void NSApplication::setMainMenu(NSMenu* menu) { mainMenu_ = retainedMenu(menu, mainMenu_); }
void NSApplication::setServicesMenu(NSMenu* menu) { servicesMenu_ = retainedMenu(menu, servicesMenu_); }
void NSApplication::setAppleMenuInternal(NSMenu* menu) { appleMenu_ = retainedMenu(menu, appleMenu_); }

void NSApplication::terminate(id) {
  // The platform's threads have to stop before exit starts running static destructors.
  vok::platform::runEndSteps();
  std::fflush(nullptr);
  std::exit(0);
}

void NSApplication::hide(id) {
  if (NSWindow* window = keyWindow()) window->miniaturize(nil);
}

void NSApplication::orderFrontStandardAboutPanel(id) {
  NSString* name = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName"_ns);
  std::string title = std::string("About ") + (name ? name->UTF8String() : "");
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), name ? name->UTF8String() : "", nullptr);
}

void NSApplication::finishLaunching() {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  // The delegate is held as a plain id, so the cast finds out at run time whether it takes launch
  // messages; nil or another class is skipped.
  auto* delegate = dynamic_cast<NSApplicationDelegate*>(delegate_);
  if (delegate) {
    delegate->applicationWillFinishLaunching(
        NSNotification::notificationWithName("NSApplicationWillFinishLaunchingNotification"_ns, this));
    delegate->applicationDidFinishLaunching(
        NSNotification::notificationWithName("NSApplicationDidFinishLaunchingNotification"_ns, this));
  }
  pool->release();
}

void NSApplication::run() {
  finishLaunching();
  const Uint32 wakeEvent = performQueue().wakeEvent;
  runPendingPerforms();  // asked for before the loop could be woken
  for (;;) {
    SDL_Event event;
    if (!SDL_WaitEvent(&event)) continue;
    // One pool per event: autoreleased objects last until that event is handled, and anything kept
    // longer must be retained.
    NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
    if (event.type == wakeEvent) {
      runPendingPerforms();
    } else {
      vok::platform::dispatchPlatformEvent(event);
    }
    pool->release();
  }
}

void NSObject::performSelectorOnMainThread(SEL selector, id object, BOOL) {
  // Keeps the target and the argument alive until the main thread has run the call. The BOOL is
  // ignored: this returns without waiting, and a call made on the main thread is queued too.
  retain();
  if (object) object->retain();
  PerformQueue& queue = performQueue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.pending.push_back({this, selector, object});
  }
  // Pushed after the entry is queued, so the loop cannot use up the wake and miss the work.
  SDL_Event wake{};
  wake.type = queue.wakeEvent;
  SDL_PushEvent(&wake);  // fails only before SDL is up; the loop looks when it starts
}

void NSApplication::sendEvent(NSEvent* event) {
  // Key-downs without Command skip the menu, so an item whose mask lacks Command is not reached
  // from here. A Command key that no item takes goes on to the key window.
  if (event->type() == NSKeyDown && (event->modifierFlags() & NSCommandKeyMask) && mainMenu_ &&
      mainMenu_->performKeyEquivalent(event)) {
    return;
  }
  if (NSWindow* window = keyWindow()) window->sendEvent(event);
}

NSWindow* NSApplication::keyWindow() const { return vok::platform::keyWindow(); }

void NSApplication::dealloc() {
  if (NSApp == this) NSApp = nil;
  retainedMenu(nil, mainMenu_);
  retainedMenu(nil, servicesMenu_);
  retainedMenu(nil, appleMenu_);
  NSResponder::dealloc();
}

Class vok::platform::principalClassFor(const std::string& infoPlistError, const char* principal, std::string& cause) {
  if (!infoPlistError.empty()) {
    cause = "cannot read the application's information: " + infoPlistError;
    return nullptr;
  }
  // A Mac would make an NSApplication; here that would run with no delegate
  // and no window, for ever.
  if (!principal || !*principal) {
    cause = "the Info.plist names no principal class (NSPrincipalClass)";
    return nullptr;
  }
  // Finds registered classes alone, so the principal class must be registered before
  // NSApplicationMain runs.
  Class cls = objc_getClass(principal);
  if (!cls) cause = std::string("the Info.plist's principal class \"") + principal + "\" is not known";
  return cls;
}

int NSApplicationMain(int, const char**) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  vok::platform::requireHeadroom(vok::platform::kLibraryHeadroomBytes, "the display and OpenGL libraries");
  std::string cause;
  vok::platform::limitLlvmpipeThreads();
  if (!vok::platform::connectDisplay(cause)) failLaunch(cause);
  NSBundle* bundle = NSBundle::mainBundle();
  NSString* principal = bundle->objectForInfoDictionaryKey("NSPrincipalClass"_ns);
  Class cls = vok::platform::principalClassFor(bundle->infoPlistError(), principal ? principal->UTF8String() : nullptr,
                                               cause);
  if (!cls) failLaunch(cause);
  if (!NSApplication::sharedApplication(cls)) {
    failLaunch("cannot create the shared application");
  }
  NSString* nib = bundle->objectForInfoDictionaryKey("NSMainNibFile"_ns);
  // run reads the delegate as soon as it starts, so one that is to get the launch messages must be
  // set by the end of this load.
  if (!NSBundle::loadNibNamed(nib, NSApp)) {
    failLaunch(std::string("cannot load the main nib file ") + (nib ? nib->UTF8String() : "(none named)"));
  }
  // Drained here because run does not return; launch objects would otherwise stay for the life of
  // the process.
  pool->release();
  NSApp->run();
}
