// Atomic replacement of a file: a writer killed before it is done leaves the old contents
// whole; the mode, owner and group of the file replaced are kept, a new one's mode follows
// the umask, which the writer never changes; through a symbolic link the file it names is
// replaced and the link stays; a file with several names, or another user's, is written in
// place so that every name and its owner see the new contents; failures leave the file and
// say why.

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <grp.h>
#include <sys/resource.h>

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

TEST_F(AtomicFileWriterTest, ThroughALinkTheFileItNamesIsReplacedAndTheLinkStays) {
  namespace fs = std::filesystem;
  fs::create_directory(fDir + "/patterns");
  const std::string real = fDir + "/patterns/real.orlo";
  ASSERT_EQ(AtomicFileWriter::Write(real, "old\n"), B_OK);
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, fDir + "/absolute.orlo");
  fs::create_symlink("patterns/real.orlo", fDir + "/relative.orlo");
  fs::create_symlink("relative.orlo", fDir + "/chain.orlo");
  fs::create_symlink("made.orlo", fDir + "/patterns/nothing-yet.orlo");

  struct Case {
    const char* link;
    std::string target;
  } cases[] = {
      {"absolute.orlo", real},
      {"relative.orlo", real},
      {"chain.orlo", real},
      {"patterns/nothing-yet.orlo", fDir + "/patterns/made.orlo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string link = fDir + "/" + c.link;
    const std::string text = std::string("saved through ") + c.link + "\n";
    std::string error;
    ASSERT_EQ(AtomicFileWriter::Write(link, text, &error), B_OK) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(c.target), text);
    EXPECT_FALSE(fs::is_symlink(c.target));
  }
  struct stat info;
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  for (const auto& entry : fs::directory_iterator(fDir + "/patterns"))
    EXPECT_EQ(entry.path().filename().string().find(AtomicFileWriter::kTemporaryTag),
              std::string::npos) << entry.path();

  // A link that goes round is refused and changes nothing.
  fs::create_symlink("round-b.orlo", fDir + "/round-a.orlo");
  fs::create_symlink("round-a.orlo", fDir + "/round-b.orlo");
  std::string error;
  EXPECT_NE(AtomicFileWriter::Write(fDir + "/round-a.orlo", "x", &error), B_OK);
  EXPECT_NE(error.find("cannot follow the link"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_symlink(fDir + "/round-a.orlo"));
}

TEST_F(AtomicFileWriterTest, EveryNameOwnerAndGroupOfTheFileSeeTheNewContents) {
  namespace fs = std::filesystem;
  auto kept = [&](const std::string& path) {
    return fs::exists(path + AtomicFileWriter::kBackupTag);
  };

  // Hard links: both names hold the new contents, still one file; no copy is left.
  const std::string first = fDir + "/first.orlo";
  const std::string second = fDir + "/second.orlo";
  ASSERT_EQ(AtomicFileWriter::Write(first, "old\n"), B_OK);
  ASSERT_EQ(chmod(first.c_str(), 0640), 0);
  fs::create_hard_link(first, second);
  ASSERT_EQ(AtomicFileWriter::Write(first, "new, and longer than the old\n"), B_OK);
  ASSERT_EQ(AtomicFileWriter::Write(second, "short\n"), B_OK);
  EXPECT_EQ(ReadText(first), "short\n");
  EXPECT_EQ(fs::hard_link_count(first), 2u);
  EXPECT_TRUE(fs::equivalent(first, second));
  struct stat info;
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(kept(first) || kept(second));
  EXPECT_FALSE(TemporaryExists());

  // A write in place that fails part way (here at a file size limit) says where the old
  // contents are, and they are there whole.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    std::string error;
    if (AtomicFileWriter::Write(first, std::string(8192, 'x'), &error) == B_OK) _exit(1);
    _exit(error.find("(the old contents are in first.orlo~)") != std::string::npos ? 0 : 3);
  }
  int written = 0;
  waitpid(writer, &written, 0);
  EXPECT_TRUE(WIFEXITED(written) && WEXITSTATUS(written) == 0) << written;
  EXPECT_EQ(ReadText(first + AtomicFileWriter::kBackupTag), "short\n");
  fs::remove(first + AtomicFileWriter::kBackupTag);

  // Owner and group: another group the user is in, or (as root) any owner and group.
  const std::string shared = fDir + "/shared.orlo";
  ASSERT_EQ(AtomicFileWriter::Write(shared, "old\n"), B_OK);
  uid_t owner = geteuid();
  gid_t group = getegid();
  if (geteuid() == 0) {
    owner = 4321;
    group = 4322;
  } else {
    gid_t groups[64];
    const int count = getgroups(64, groups);
    for (int i = 0; i < count; i++)
      if (groups[i] != getegid()) group = groups[i];
  }
  if (owner == geteuid() && group == getegid()) GTEST_SKIP() << "the user is in one group only";
  ASSERT_EQ(chown(shared.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
  ASSERT_EQ(AtomicFileWriter::Write(shared, "new\n"), B_OK);
  ASSERT_EQ(stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadText(shared), "new\n");
  if (geteuid() != 0) return;

  // Another user who may write the file (not own it) saves into it: it stays its owner's.
  ASSERT_EQ(chmod(fDir.c_str(), 0777), 0);
  ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(AtomicFileWriter::Write(shared, "from another user\n") == B_OK ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(ReadText(shared), "from another user\n");
  EXPECT_FALSE(kept(shared));
}

}  // namespace
