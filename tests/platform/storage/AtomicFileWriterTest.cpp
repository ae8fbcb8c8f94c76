// Atomic replacement of a file: a writer killed before it is done leaves the old contents
// whole; the mode of the file replaced is kept, a new one's follows the umask, which the
// writer never changes; failures leave the file and say why.

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/storage/AtomicFileWriter.h"

std::atomic<int> gUmaskCalls{0};

// Every umask() of this program comes here (the writer is linked into it), so a test sees
// whether anything changed the process's mask, even for a moment: another thread creating
// a file then would get that mask. The test itself sets the mask by the system call.
extern "C" mode_t umask(mode_t mask) noexcept {
  gUmaskCalls++;
  return mode_t(syscall(SYS_umask, mask));
}

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AtomicFileWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // On a disk rather than in memory, so that the flush takes its time.
    char dir[] = "/var/tmp/orlo-atomic-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    fDir = dir;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(fDir, ignored);
  }
  bool TemporaryExists() const {
    for (const auto& entry : std::filesystem::directory_iterator(fDir))
      if (entry.path().filename().string().find(AtomicFileWriter::kTemporaryTag) !=
          std::string::npos)
        return true;
    return false;
  }
  std::string fDir;
};

TEST_F(AtomicFileWriterTest, AWriterKilledMidwayLeavesTheOldFileWhole) {
  const std::string path = fDir + "/pattern.orlo";
  const std::string old = "{\"the old\": \"contents\"}\n";
  ASSERT_EQ(AtomicFileWriter::Write(path, old), B_OK);

  // Bigger each time, until one kill lands before the rename.
  bool killedMidway = false;
  for (size_t size = size_t(64) << 20; size <= (size_t(512) << 20) && !killedMidway; size *= 2) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string big(size, 'x');
      _exit(AtomicFileWriter::Write(path, big) == B_OK ? 0 : 1);
    }
    while (!TemporaryExists()) {
      int status;
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (child > 0) {
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      killedMidway = WIFSIGNALED(status) && ReadText(path).size() != size;
    }
    if (killedMidway) EXPECT_EQ(ReadText(path), old);
    else ASSERT_EQ(AtomicFileWriter::Write(path, old), B_OK);
  }
  ASSERT_TRUE(killedMidway) << "every writer finished before it was killed";

  // The next save replaces the file all the same.
  ASSERT_EQ(AtomicFileWriter::Write(path, "new\n"), B_OK);
  EXPECT_EQ(ReadText(path), "new\n");
}

TEST_F(AtomicFileWriterTest, KeepsTheModeAndRefusesWhatItCannotReplace) {
  const std::string path = fDir + "/shared.orlo";
  ASSERT_EQ(AtomicFileWriter::Write(path, "one\n"), B_OK);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(AtomicFileWriter::Write(path, "two\n"), B_OK);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadText(path), "two\n");

  std::filesystem::create_directory(fDir + "/folder");
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {fDir + "/no/such/dir/file.orlo", "cannot create a file beside it: No such file"},
      {fDir + "/folder", "not a plain file"},
      {"", "no file name"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_NE(AtomicFileWriter::Write(c.path, "x", &error), B_OK) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_FALSE(TemporaryExists());
}

TEST_F(AtomicFileWriterTest, ANewFileFollowsTheUmaskAndTheUmaskIsNeverChanged) {
  const mode_t before = mode_t(syscall(SYS_umask, 022));
  gUmaskCalls = 0;
  const struct {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    syscall(SYS_umask, c.mask);
    const std::string path = fDir + "/new-" + std::to_string(c.mask) + ".orlo";
    ASSERT_EQ(AtomicFileWriter::Write(path, "new\n"), B_OK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
  EXPECT_EQ(gUmaskCalls, 0);
  syscall(SYS_umask, before);
}

}  // namespace
