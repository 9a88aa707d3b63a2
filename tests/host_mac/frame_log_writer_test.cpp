// The frame log's file: the header and every record pushed, in order, once
// drained; a file that cannot be written gives its cause at the open.
#include "host/mac/frame_log_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vok::host::mac {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FrameLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vok-frame-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    unlink((directory_ + "/frames.log").c_str());
    rmdir(directory_.c_str());
  }
  std::string directory_;
};

TEST_F(FrameLogFile, HoldsTheHeaderAndEveryRecordInOrder) {
  FrameLogWriter writer;
  std::string path = directory_ + "/frames.log";
  std::string error;
  ASSERT_TRUE(writer.open(path, error)) << error;
  std::string want = kFrameLogHeader;
  // More records than one batch of the writer, drained in two goes.
  for (std::int64_t k = 0; k < 1000; ++k) {
    FrameRecord r{k, 1000 * k, 1000 * k + 7, 1000 * k + 20, 1000 * k + 300, 1000 * k + 900, k % 3, k % 5 == 0 ? 1 : 0};
    ASSERT_TRUE(writer.ring().push(r));
    want += std::to_string(r.refresh) + " " + std::to_string(r.dueNs) + " " + std::to_string(r.wakeNs) + " " +
            std::to_string(r.updateEndNs) + " " + std::to_string(r.renderEndNs) + " " + std::to_string(r.presentEndNs) +
            " " + std::to_string(r.serverWaitNs) + " " + std::to_string(r.skipped) + "\n";
    if (k == 600) {
      EXPECT_TRUE(writer.drainWithin(5000));
    }
  }
  EXPECT_TRUE(writer.drainWithin(5000));
  EXPECT_EQ(readAll(path), want);
}

TEST_F(FrameLogFile, OpenGivesTheCauseOfAFileThatCannotBeWritten) {
  struct Case {
    std::string path;
    const char* cause;
  } cases[] = {
      {directory_ + "/no/such/folder/frames.log", "No such file or directory"},
      {directory_, "Is a directory"},
      {"/dev/full", "No space left on device"},  // opens, but takes no header
  };
  for (const Case& c : cases) {
    FrameLogWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(c.path, error)) << c.path;
    EXPECT_EQ(error, c.cause) << c.path;
  }
}

}  // namespace
}  // namespace vok::host::mac
