#include "platform/app/SocketTransport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "platform/app/Application.h"
#include "platform/app/PeerBudget.h"
#include "platform/app/RemoteTransport.h"
#include "tests/platform/ipc/IpcFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kForever = "9223372036854775807";

std::vector<team_id> Sorted(std::vector<team_id> teams) {
  std::sort(teams.begin(), teams.end());
  return teams;
}

std::string ListLine(std::vector<team_id> teams) {
  std::string line = "list";
  for (team_id team : Sorted(teams)) line += " " + std::to_string(team);
  return line;
}

// Leaves a socket file that nobody listens on, as a copy killed long ago would.
void LeaveDeadSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
}

void SendPacket(int fd, const void* data, size_t size) {
  ASSERT_EQ(send(fd, data, size, MSG_NOSIGNAL), ssize_t(size)) << std::strerror(errno);
}

void SendPacket(int fd, const std::vector<char>& packet) {
  SendPacket(fd, packet.data(), packet.size());
}

BMessage TestMessage(int32 seq) {
  BMessage message(FourCC("test"));
  message.AddInt32("seq", seq);
  return message;
}

// True once the other end has closed the connection; waits up to `limitMs` (a guard
// against a hang, not a measure).
bool HungUp(int fd, int limitMs) {
  pollfd closed = {fd, POLLIN, 0};
  if (poll(&closed, 1, limitMs) != 1) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// This process as a running copy whose listener reads the time from a clock the test
// moves. Its application never runs, so what arrives waits in its queue
// (RemoteBacklog counts it).
class ListeningHere {
public:
  ListeningHere(const char* signature, const char* dataDirectory)
      : fTransport(std::string(), [this] { return fNow.load(); }) {
    RemoteTransport::Install(&fTransport);
    fApp = std::make_unique<BApplication>(AppIdentity{signature, "ipc_tests", dataDirectory});
  }
  ~ListeningHere() {
    fApp.reset();
    RemoteTransport::Install(nullptr);
  }

  void MoveClockTo(bigtime_t now) {
    fNow.store(now);
    fTransport.ClockMoved();
  }
  // Waits until `count` messages have arrived in all; false if they do not within 20 s
  // (a guard against a hang).
  bool Arrived(int32 count) const {
    for (int i = 0; i < 2000 && fApp->RemoteBacklog() < count; i++) usleep(10'000);
    return fApp->RemoteBacklog() >= count;
  }
  SocketTransport& Transport() { return fTransport; }

private:
  std::atomic<bigtime_t> fNow{0};
  SocketTransport fTransport;
  std::unique_ptr<BApplication> fApp;
};

}  // namespace

using IpcTransport = IpcFixture;

TEST_F(IpcTransport, CopiesExchangeMessagesInOrderAndFindEachOther) {
  ChildProcess receiver, stranger, sender;
  ASSERT_TRUE(StartCopy(&receiver, kSignature, "receive"));
  ASSERT_TRUE(StartCopy(&stranger, kOtherSignature, "receive"));

  ASSERT_TRUE(StartDriver(&sender, {kSignature, "send", std::to_string(receiver.Pid()), "500",
                                    kForever}));
  std::string line;
  ASSERT_TRUE(sender.ReadLine(&line));
  EXPECT_EQ(line, "sent 500 0");
  // The sender's own list holds itself and the receiver, not the copy of another signature.
  ASSERT_TRUE(sender.ReadLine(&line));
  EXPECT_EQ(line, ListLine({sender.Pid(), receiver.Pid()}));
  EXPECT_EQ(sender.Wait(), 0);

  ExpectSequence(&receiver, 0, 499);

  // A sender that has ended leaves nothing behind; the others are still found.
  SocketTransport transport;
  std::vector<team_id> teams;
  ASSERT_EQ(transport.GetAppList(kSignature, &teams), B_OK);
  EXPECT_EQ(teams, std::vector<team_id>{receiver.Pid()});
  ASSERT_EQ(transport.GetAppList(kOtherSignature, &teams), B_OK);
  EXPECT_EQ(teams, std::vector<team_id>{stranger.Pid()});
  EXPECT_FALSE(fs::exists(SocketPath(sender.Pid())));

  // This process sends too, over the same kind of connection.
  BMessage message = TestMessage(500);
  EXPECT_EQ(transport.Send(kSignature, receiver.Pid(), message, B_INFINITE_TIMEOUT), B_OK);
  ExpectSequence(&receiver, 500, 500);
}

TEST_F(IpcTransport, GoneCopiesAreClearedAndSendsToThemFailQuietly) {
  ChildProcess copy;
  ASSERT_TRUE(StartCopy(&copy, kSignature, "receive"));
  const pid_t gone = copy.Pid();
  copy.Kill();  // killed and reaped: its socket file stays behind
  ASSERT_TRUE(fs::exists(SocketPath(gone)));

  // A socket file named after a live process that does not listen (its id was reused).
  const pid_t reused = getppid();
  LeaveDeadSocket(SocketPath(reused));
  // Files that a copy would never leave are not touched.
  std::ofstream(SignatureDirectory() + "/notes.txt") << "keep";
  std::ofstream(SignatureDirectory() + "/0123.sock") << "keep";

  SocketTransport transport;
  std::vector<team_id> teams = {42};
  ASSERT_EQ(transport.GetAppList(kSignature, &teams), B_OK);
  EXPECT_TRUE(teams.empty());
  EXPECT_FALSE(fs::exists(SocketPath(gone)));
  EXPECT_FALSE(fs::exists(SocketPath(reused)));
  EXPECT_TRUE(fs::exists(SignatureDirectory() + "/notes.txt"));
  EXPECT_TRUE(fs::exists(SignatureDirectory() + "/0123.sock"));

  // Sends to copies that have gone return at once, even with no time limit.
  BMessage message = TestMessage(0);
  EXPECT_EQ(transport.Send(kSignature, gone, message, B_INFINITE_TIMEOUT), B_BAD_PORT_ID);
  LeaveDeadSocket(SocketPath(gone));
  EXPECT_EQ(transport.Send(kSignature, gone, message, B_INFINITE_TIMEOUT), B_BAD_PORT_ID);
  EXPECT_EQ(transport.Send(kOtherSignature, gone, message, B_INFINITE_TIMEOUT), B_BAD_PORT_ID);
}

TEST_F(IpcTransport, BadPacketsAreDroppedAndGoodOnesStillArrive) {
  ChildProcess receiver;
  ASSERT_TRUE(StartCopy(&receiver, kSignature, "receive"));
  int fd = RawConnect(receiver.Pid());
  ASSERT_GE(fd, 0);

  const std::vector<char> good = TestPacket(0);
  std::vector<char> truncated(good.begin(), good.end() - 1);
  std::vector<char> padded = good;
  padded.push_back(0);
  std::vector<char> wrongSize = good;
  wrongSize[8] ^= 1;  // the size in the header no longer matches the packet
  std::vector<char> oversized(BMessage::kMaxFlattenedSize + 1, 'x');
  std::copy(good.begin(), good.begin() + 8, oversized.begin());
  std::vector<char> huge(100000, 'y');
  const char garbage[] = "\xde\xad\xbe\xef not a message at all";

  SendPacket(fd, good);
  for (const std::vector<char>* bad : {&truncated, &padded, &wrongSize, &oversized, &huge}) {
    SendPacket(fd, *bad);
  }
  SendPacket(fd, garbage, sizeof(garbage));
  SendPacket(fd, garbage, 0);
  SendPacket(fd, good.data(), 1);
  SendPacket(fd, TestPacket(1));

  // A flood: thousands of packets, every other one garbage.
  unsigned noise = 12345;
  for (int32 seq = 2; seq < 3002; seq++) {
    std::vector<char> junk(1 + noise % 97);
    for (char& c : junk) c = char(noise = noise * 1103515245u + 12345u);
    SendPacket(fd, junk);
    SendPacket(fd, TestPacket(seq));
  }
  // A second peer that sends half a message and vanishes.
  int rude = RawConnect(receiver.Pid());
  ASSERT_GE(rude, 0);
  SendPacket(rude, truncated);
  close(rude);
  SendPacket(fd, TestPacket(3002));
  close(fd);

  ExpectSequence(&receiver, 0, 3002);

  // The receiver still works for ordinary senders.
  SocketTransport transport;
  BMessage message = TestMessage(3003);
  EXPECT_EQ(transport.Send(kSignature, receiver.Pid(), message, B_INFINITE_TIMEOUT), B_OK);
  ExpectSequence(&receiver, 3003, 3003);
}

TEST_F(IpcTransport, PeersOfAnotherUserAreNotHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ChildProcess receiver;
  ASSERT_TRUE(StartCopy(&receiver, kSignature, "receive"));
  // Let another user reach the socket, so that only the credential check stands in the way.
  ASSERT_EQ(chmod(fRoot.c_str(), 0711), 0);
  ASSERT_EQ(chmod(fBase.c_str(), 0711), 0);
  ASSERT_EQ(chmod(SignatureDirectory().c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketPath(receiver.Pid()).c_str(), 0777), 0);

  const std::vector<char> intruding = TestPacket(9999);
  pid_t intruder = fork();
  ASSERT_GE(intruder, 0);
  if (intruder == 0) {
    // As "nobody": send a well-formed message, then wait for the receiver to hang up.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = RawConnect(receiver.Pid());
    if (fd < 0) _exit(4);
    if (send(fd, intruding.data(), intruding.size(), MSG_NOSIGNAL) != ssize_t(intruding.size())) {
      _exit(0);  // already hung up on
    }
    pollfd closed = {fd, POLLIN, 0};
    char byte;
    _exit(poll(&closed, 1, 20000) == 1 && recv(fd, &byte, 1, 0) <= 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(intruder, &status, 0), intruder);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the receiver kept a stranger's connection open";
  // Senders of this user refuse directories that others may enter, so close them again.
  ASSERT_EQ(chmod(fBase.c_str(), 0700), 0);
  ASSERT_EQ(chmod(SignatureDirectory().c_str(), 0700), 0);

  SocketTransport transport;
  BMessage message = TestMessage(0);
  EXPECT_EQ(transport.Send(kSignature, receiver.Pid(), message, B_INFINITE_TIMEOUT), B_OK);
  ExpectSequence(&receiver, 0, 0);  // and not 9999 before it
}

TEST_F(IpcTransport, UnsafeDirectoriesAreRefusedWithOneLine) {
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"base open to others", false, [this] { chmod(fBase.c_str(), 0777); }},
      {"signature directory open to the group", false,
       [this] { chmod(SignatureDirectory().c_str(), 0750); }},
      {"base owned by another user", true,
       [this] { ASSERT_EQ(chown(fBase.c_str(), 65534, 65534), 0); }},
      {"base is a symbolic link", false,
       [this] {
         fs::rename(fBase, fRoot + "/elsewhere");
         fs::create_directory_symlink(fRoot + "/elsewhere", fBase);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;
    std::error_code ignored;
    fs::remove_all(fBase, ignored);
    fs::remove_all(fRoot + "/elsewhere", ignored);
    ASSERT_EQ(mkdir(fBase.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(SignatureDirectory().c_str(), 0700), 0);
    c.spoil();

    ChildProcess copy;
    ASSERT_TRUE(StartDriver(&copy, {kSignature, "list"}));
    std::string line;
    ASSERT_TRUE(copy.ReadLine(&line));
    EXPECT_EQ(line, ListLine({copy.Pid()}));  // it runs on, knowing only itself
    EXPECT_EQ(copy.Wait(), 0);
    std::string errors = copy.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("Not linking with other running copies: ", 0), 0u) << errors;
    EXPECT_FALSE(fs::exists(SocketPath(copy.Pid())));

    // Nor does anyone else use the directory.
    SocketTransport transport;
    std::vector<team_id> teams;
    transport.GetAppList(kSignature, &teams);
    EXPECT_TRUE(teams.empty());
  }
}

// A copy with this process's id in another PID namespace, sharing the directory, already
// listens on the socket this copy would take: it is left alone, and this copy says so and
// runs without links.
TEST_F(IpcTransport, ALiveOwnersSocketIsNeverReplaced) {
  const std::string path = SocketPath(getpid());
  mkdir(fBase.c_str(), 0700);
  mkdir(SignatureDirectory().c_str(), 0700);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  int owner = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_EQ(bind(owner, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(owner, 4), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  testing::internal::CaptureStderr();
  {
    BApplication app(AppIdentity{kSignature, "ipc_tests", kDataDirectory});
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "Not linking with other running copies: " + path +
                        " belongs to another running copy with the same process id\n");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0) << "the owner's socket was removed";
  EXPECT_EQ(after.st_ino, before.st_ino) << "the owner's socket was replaced";
  close(owner);
}

TEST_F(IpcTransport, FullQueueMakesTheSenderWaitUntilItsTimeout) {
  ChildProcess holder;  // never handles a message
  ASSERT_TRUE(StartCopy(&holder, kSignature, "hold"));
  SocketTransport transport;
  int32 delivered = 0;
  status_t status = B_OK;
  while (delivered < 100000) {
    BMessage message = TestMessage(delivered);
    status = transport.Send(kSignature, holder.Pid(), message, 200000);
    if (status != B_OK) break;
    delivered++;
  }
  EXPECT_EQ(status, B_TIMED_OUT);
  // What the holder has taken in is charged to this process: past its budget the holder
  // reads no more, and the connection's small buffer holds only a few messages more.
  EXPECT_GE(delivered, PeerBudget::kMessages);
  EXPECT_LT(delivered, PeerBudget::kMessages + 100);
  BMessage message = TestMessage(delivered);
  EXPECT_EQ(transport.Send(kSignature, holder.Pid(), message, 0), B_WOULD_BLOCK);
}

TEST_F(IpcTransport, ReceiverKilledDuringASendReleasesTheSender) {
  ChildProcess holder;
  ASSERT_TRUE(StartCopy(&holder, kSignature, "hold"));
  SocketTransport transport;
  int32 delivered = 0;
  for (;;) {
    BMessage message = TestMessage(delivered);
    status_t status = transport.Send(kSignature, holder.Pid(), message, 50000);
    if (status != B_OK) break;
    delivered++;
  }
  const pid_t team = holder.Pid();
  std::atomic<status_t> result{1};
  std::thread sender([&] {
    BMessage message = TestMessage(delivered);
    result = transport.Send(kSignature, team, message, B_INFINITE_TIMEOUT);
  });
  usleep(50000);  // give the send a moment to start waiting; not required for the outcome
  holder.Kill();
  sender.join();
  // The waiting send ends: lost (the copy died while the message was on its way, or
  // between the two) or refused, and the sender lives on.
  EXPECT_TRUE(result.load() == B_OK || result.load() == B_BAD_PORT_ID) << result.load();
  BMessage message = TestMessage(delivered + 1);
  EXPECT_EQ(transport.Send(kSignature, team, message, B_INFINITE_TIMEOUT), B_BAD_PORT_ID);
}

// Connections that sit there saying nothing (another program of the same user holding
// every place) never keep a copy out: with every place taken, the one quiet longest makes
// room, and the copy's messages arrive while the listener's clock stands still, so no
// connection had to time out first.
TEST_F(IpcTransport, ConnectionsThatSayNothingMakeRoomForACopy) {
  ListeningHere here(kSignature, kDataDirectory);
  std::vector<int> idle;
  for (size_t i = 0; i < SocketListener::kMaxPeers; i++) {
    idle.push_back(RawConnect(getpid()));
    ASSERT_GE(idle.back(), 0);
  }
  // The first one speaks a second later, so it is not the one quiet longest.
  here.MoveClockTo(1'000'000);
  SendPacket(idle[0], TestPacket(0));
  ASSERT_TRUE(here.Arrived(1));

  // A copy's sender (this process's own, which opens one connection and nothing else).
  for (int32 seq = 1; seq <= 20; seq++) {
    BMessage message = TestMessage(seq);
    ASSERT_EQ(here.Transport().Send(kSignature, getpid(), message, B_INFINITE_TIMEOUT), B_OK);
  }
  EXPECT_TRUE(here.Arrived(21));

  // The sender's connection took the place of the first of those quiet since the start.
  EXPECT_TRUE(HungUp(idle[1], 10'000));
  for (size_t i = 0; i < idle.size(); i++) {
    if (i != 1) {
      EXPECT_FALSE(HungUp(idle[i], 0)) << "connection " << i;
    }
    close(idle[i]);
  }
}

// A connection that has sent nothing for SocketListener::kIdleLimit is closed, by the
// listener's clock; one that spoke since is kept until its own time. A copy whose kept
// connection was closed so sends on as before (over a new one).
TEST_F(IpcTransport, ConnectionsIdleForTheirTimeAreClosed) {
  ListeningHere here(kSignature, kDataDirectory);
  const int quiet = RawConnect(getpid());
  const int talker = RawConnect(getpid());
  ASSERT_GE(quiet, 0);
  ASSERT_GE(talker, 0);
  BMessage message = TestMessage(0);
  ASSERT_EQ(here.Transport().Send(kSignature, getpid(), message, B_INFINITE_TIMEOUT), B_OK);
  ASSERT_TRUE(here.Arrived(1));

  here.MoveClockTo(SocketListener::kIdleLimit / 2);
  SendPacket(talker, TestPacket(1));
  ASSERT_TRUE(here.Arrived(2));
  EXPECT_FALSE(HungUp(quiet, 0));

  here.MoveClockTo(SocketListener::kIdleLimit);
  EXPECT_TRUE(HungUp(quiet, 10'000));
  EXPECT_FALSE(HungUp(talker, 0));
  message = TestMessage(2);
  EXPECT_EQ(here.Transport().Send(kSignature, getpid(), message, B_INFINITE_TIMEOUT), B_OK);
  EXPECT_TRUE(here.Arrived(3));

  here.MoveClockTo(SocketListener::kIdleLimit / 2 + SocketListener::kIdleLimit);
  EXPECT_TRUE(HungUp(talker, 10'000));
  close(quiet);
  close(talker);
}
