// The nib exchange of the launch, and the bundle it relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mac/application.h"
#include "host/mac/bundle.h"

namespace vok::host::mac {
namespace {

// Checks how the launch swaps the platform's nib loader for its own answer, and what it reads from
// the bundle. NibExchange puts spyLoader in the platform loader's place and then performs the
// exchange, so a request either stops at the replacement or shows up in loaderCalls, with
// loaderAnswer as the reply. The swap is process-wide, so the fixture undoes it after each test.
// The later tests call the bundle, the property list reader and the principal class lookup
// directly.
struct LoaderCall {
  NSString* name;
  id owner;
};

std::vector<LoaderCall> loaderCalls;
// SetUp does not reset this, so a value set in one test is still there in the next; a test that
// depends on the reply sets it first.
BOOL loaderAnswer = NO;

// Stands in for the platform's loader so that its calls can be seen.
BOOL spyLoader(Class, SEL, NSString* name, id owner) {
  loaderCalls.push_back({name, owner});
  return loaderAnswer;
}

class NibExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = NSAutoreleasePool::alloc()->init();
    app_ = Application::alloc()->init();
    // Class methods live on the metaclass, hence isa. The spy goes in before the exchange, so that
    // the exchange moves the spy, not the real loader, to the replacement's name.
    original_ = class_replaceMethod(NSBundle::class_()->isa, sel_registerName("loadNibNamed:owner:"),
                                    reinterpret_cast<IMP>(&spyLoader));
    exchangeNibLoading();
    loaderCalls.clear();
  }
  void TearDown() override {
    // A second exchange undoes the first, and it must run before the restore. In the other order
    // original_ would overwrite the replacement, and the exchange would then leave the spy under
    // the loader's name.
    exchangeNibLoading();
    class_replaceMethod(NSBundle::class_()->isa, sel_registerName("loadNibNamed:owner:"), original_);
    app_->release();
    pool_->release();
  }
  NSAutoreleasePool* pool_ = nil;
  Application* app_ = nil;
  IMP original_ = nullptr;
};

TEST_F(NibExchange, MainNibRequestIsAnsweredWithoutLoading) {
  ASSERT_EQ(NSApp, app_);
  EXPECT_TRUE(NSBundle::loadNibNamed(nil, NSApp));
  EXPECT_TRUE(loaderCalls.empty()) << "the platform loader ran for the main-nib request";
}

// The main-nib request is a nil name with NSApp as owner. Each case breaks one half of that pair,
// and both replies are tried to show that the loader's answer is passed on.
TEST_F(NibExchange, OtherRequestsReachThePlatformLoader) {
  NSObject* stranger = NSObject::alloc()->init();
  struct Case {
    const char* what;
    NSString* name;
    id owner;
    BOOL answer;
  } cases[] = {
      {"nil name, another owner", nil, stranger, NO},
      {"nil name, another owner, loader says YES", nil, stranger, YES},
      {"a name, NSApp as owner", "MainMenu"_ns, NSApp, NO},
      {"a name, NSApp as owner, loader says YES", "MainMenu"_ns, NSApp, YES},
  };
  for (const Case& c : cases) {
    loaderCalls.clear();
    loaderAnswer = c.answer;
    BOOL got = NSBundle::loadNibNamed(c.name, c.owner);
    EXPECT_EQ(got, c.answer) << c.what;
    ASSERT_EQ(loaderCalls.size(), 1u) << c.what;
    EXPECT_EQ(loaderCalls[0].name, c.name) << c.what;
    EXPECT_EQ(loaderCalls[0].owner, c.owner) << c.what;
  }
  stranger->release();
}

// Sends the very arguments of the main-nib request: here they do reach the spy, because the
// selector decides which implementation runs.
TEST_F(NibExchange, TheReplacementAnswersUnderItsOwnNameWithThePlatformLoader) {
  loaderAnswer = YES;
  BOOL got = objc_msgSendClass<BOOL>(NSBundle::class_(), sel_registerName("fakeLoadNibNamed:owner:"),
                                     static_cast<NSString*>(nil), static_cast<id>(NSApp));
  EXPECT_TRUE(got);
  EXPECT_EQ(loaderCalls.size(), 1u) << "after the exchange the replacement's name reaches the platform loader";
}

TEST(PlatformNibLoader, LoadsNothingFromThisBundle) {
  EXPECT_FALSE(NSBundle::loadNibNamed("MainMenu"_ns, nil));
  EXPECT_FALSE(NSBundle::loadNibNamed(nil, nil));
}

TEST(InfoPlist, NamesThePrincipalClassAndNoMainNib) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  NSBundle* bundle = NSBundle::mainBundle();
  NSString* principal = bundle->objectForInfoDictionaryKey("NSPrincipalClass"_ns);
  ASSERT_NE(principal, nil);
  EXPECT_STREQ(principal->UTF8String(), "Application");
  EXPECT_EQ(objc_getClass(principal->UTF8String()), Application::class_());
  NSString* name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName"_ns);
  ASSERT_NE(name, nil);
  EXPECT_STREQ(name->UTF8String(), "vok");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("NSMainNibFile"_ns), nil);
  pool->release();
}

TEST(InfoPlist, ParsesStringPairsOfTheTopDictionary) {
  auto info = NSParseInfoPlist(
      "<plist><dict><key>A</key><string>x &amp; y</string><key>B</key><true/>"
      "<key>C</key>\n  <string></string><key>D</key><dict><key>E</key><string>no</string></dict></dict></plist>");
  // Checked first because operator[] inserts a missing key, so a lost C would still read as empty
  // below. A and C count; B is not a string and D is a dictionary.
  EXPECT_EQ(info.size(), 2u);
  EXPECT_EQ(info["A"], "x & y");
  EXPECT_EQ(info["C"], "");
  EXPECT_EQ(info.count("E"), 0u) << "nested dictionaries are not read";
}

// Damaged forms of a property list: each is refused with a cause and gives
// no pairs, so the launch ends with a line instead of running windowless.
TEST(InfoPlist, DamagedTextIsRefusedWithACause) {
  // A valid text that the cases cut at a marker. The search for version="1.0"> finds the plist
  // element and not the XML header, where a ? stands before the >.
  const std::string whole =
      "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>NSPrincipalClass</key>\n"
      "\t<string>Application</string>\n\t<key>L</key><array><array/><string>s</string></array>\n</dict>\n</plist>\n";
  struct Case {
    const char* name;
    std::string text;
    const char* cause;
  } cases[] = {
      {"empty", "", "no <plist> element"},
      {"zeroed", std::string(whole.size(), '\0'), "no <plist> element"},
      {"garbage", "\x7f" "ELF\x02\x01\x01 <<>> garbage", "no <plist> element"},
      {"cut in the element", whole.substr(0, whole.find("version=\"1.0\">")), "the <plist> element is cut short"},
      {"cut after the element", whole.substr(0, whole.find("<dict>")), "no dictionary at the top"},
      {"cut in a key", whole.substr(0, whole.find("NSPrincipal") + 3), "a <key> is cut short"},
      {"cut in a value", whole.substr(0, whole.find("Application") + 4), "the value of \"NSPrincipalClass\" cannot be read"},
      {"cut in a nested array", whole.substr(0, whole.find("<string>s")), "the value of \"L\" cannot be read"},
      {"cut before </dict>", whole.substr(0, whole.find("</dict>")), "cut short"},
      {"cut before </plist>", whole.substr(0, whole.find("</plist>")), "the dictionary is not followed by </plist>"},
      {"a value without its key", "<plist><dict><string>x</string></dict></plist>", "a dictionary entry without <key>"},
      {"an unknown value", "<plist><dict><key>K</key><thing/></dict></plist>", "the value of \"K\" cannot be read"},
      {"bytes after the end", whole + "x", "bytes after </plist>"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> info;
    std::string cause;
    EXPECT_FALSE(NSReadInfoPlist(c.text, info, cause)) << c.name;
    EXPECT_EQ(cause, c.cause) << c.name;
    EXPECT_TRUE(info.empty()) << c.name;
  }
  std::map<std::string, std::string> info;
  std::string cause;
  // NUL bytes after the end are accepted, while the x in the last case above is refused. One pair
  // is left, since the array under L is passed over.
  ASSERT_TRUE(NSReadInfoPlist(whole + std::string(16, '\0'), info, cause)) << "NUL padding after the end: " << cause;
  EXPECT_EQ(info.size(), 1u);
  EXPECT_EQ(info["NSPrincipalClass"], "Application");
}

// A read error wins even over a good name, a null and an empty name give the same cause, and an
// unknown name is quoted. On success the cause stays empty.
TEST(InfoPlist, PrincipalClassMustBeReadNamedAndKnown) {
  struct Case {
    std::string readError;
    const char* principal;
    Class want;
    const char* cause;
  } cases[] = {
      {"", "Application", Application::class_(), ""},
      {"its Info.plist: cut short", "Application", nullptr, "cannot read the application's information: its Info.plist: cut short"},
      {"", nullptr, nullptr, "the Info.plist names no principal class (NSPrincipalClass)"},
      {"", "", nullptr, "the Info.plist names no principal class (NSPrincipalClass)"},
      {"", "Applicatoin", nullptr, "the Info.plist's principal class \"Applicatoin\" is not known"},
  };
  for (const Case& c : cases) {
    std::string cause;
    EXPECT_EQ(platform::principalClassFor(c.readError, c.principal, cause), c.want) << c.cause;
    EXPECT_EQ(cause, c.cause);
  }
}

TEST(Localization, GivesTheKeyWhenNoTableHasIt) {
  NSBundle* bundle = NSBundle::mainBundle();
  EXPECT_STREQ(bundle->localizedStringForKey("Hide Others"_ns, ""_ns, nil)->UTF8String(), "Hide Others");
  EXPECT_STREQ(bundle->localizedStringForKey("Show All"_ns, nil, nil)->UTF8String(), "Show All");
  // A non-empty fallback value is preferred to the key; with "" or nil the key itself comes back.
  EXPECT_STREQ(bundle->localizedStringForKey("Quit"_ns, "Leave"_ns, nil)->UTF8String(), "Leave");
}

}  // namespace
}  // namespace vok::host::mac
