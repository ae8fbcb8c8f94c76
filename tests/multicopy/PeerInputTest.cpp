// Bad input from a peer: the test process sends to a running copy as another copy would,
// or writes straight to its socket. The copy must keep playing at its own tempo.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "codes/MessageCodes.h"
#include "platform/app/Messenger.h"
#include "platform/app/SocketTransport.h"
#include "tests/multicopy/MulticopyFixture.h"

namespace {

constexpr bigtime_t kSendLimit = 5'000'000;  // a guard against a hang, in microseconds
constexpr int kStep = 10'000;                // one clock tick, in microseconds

class PeerInputTest : public MulticopyFixture {
protected:
  void SetUp() override {
    MulticopyFixture::SetUp();
    copy = StartCopy();
    ASSERT_NE(copy, nullptr);
    FillRowA(copy);
    PressStartStop(copy);
    ASSERT_TRUE(copy->WaitFor("note", nullptr, 2));
  }

  status_t Send(const BMessage& message) {
    return BMessenger(MY_SIG, copy->Pid()).SendMessage(&message, nullptr, kSendLimit);
  }

  // A connection to the copy's socket, as any process of this user may open one.
  int RawConnect() {
    std::string path = SocketTransport().BaseDirectory() + "/" +
                       SocketTransport::DirectoryName(MY_SIG) + "/" +
                       std::to_string(copy->Pid()) + ".sock";
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    timeval limit = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // After the peer's input: "iclk" returns the copy to its own tempo, 32, whose steps
  // are 23 ticks long, and the notes go on at that pace.
  void ExpectPlayingAtItsOwnTempo() {
    ASSERT_EQ(copy->Command("ping"), "pong");
    size_t from = copy->LineCount();
    ASSERT_EQ(Send(BMessage(MSG_INT_CLOCK)), B_OK);
    ASSERT_TRUE(copy->WaitUntil([&](const std::vector<CopyLine>& lines) {
      for (size_t i = from; i < lines.size(); i++)
        if (lines[i].Is("clock", "temp") && lines[i]["ext"] == 0 && lines[i]["tempo"] == 32)
          return true;
      return false;
    }));
    size_t settled = copy->LineCount();
    ASSERT_TRUE(copy->WaitFor("note", nullptr, 4, settled));
    std::vector<CopyLine> notes = Lines::Notes(copy->Lines(settled));
    for (size_t i = 2; i < notes.size(); i++)
      EXPECT_EQ(notes[i]["when"] - notes[i - 1]["when"], Lines::TicksPerStep(32) * kStep);
    EXPECT_TRUE(copy->Quit());  // it also ends as it should
  }

  CopyProcess* copy = nullptr;
};

TEST_F(PeerInputTest, OutOfRangeAndMissingFieldsAreTakenSafely) {
  struct Case {
    const char* what;
    bool hasData, hasTick;
    int32 data, tick;
  };
  const Case cases[] = {
      {"huge", true, true, INT32_MAX, INT32_MAX},
      {"tiny", true, true, INT32_MIN, INT32_MIN},
      {"negative tick", true, true, 300, -5},
      {"no fields", false, false, 0, 0},
      {"no tick", true, false, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t from = copy->LineCount();
    BMessage clock(MSG_EXT_CLOCK);
    if (c.hasData) clock.AddInt32(FIELD_DATA, c.data);
    if (c.hasTick) clock.AddInt32(FIELD_TICK, c.tick);
    ASSERT_EQ(Send(clock), B_OK);
    ASSERT_TRUE(copy->WaitFor("clock", "eclk", 1, from));
    CopyLine taken = Lines::Clock(copy->Lines(from), "eclk").front();
    // The clock holds its tempo to the range it can step at.
    EXPECT_GE(taken["tempo"], -1);
    EXPECT_LE(taken["tempo"], 254);
    EXPECT_GT(taken["lasttick"], 0);
  }

  // Fields of the wrong type, chain marks that make no sense, and codes a copy never
  // takes from another: a quit request, a press of Start/Stop.
  BMessage wrongTypes(MSG_EXT_CLOCK);
  wrongTypes.AddString(FIELD_DATA, "fast");
  wrongTypes.AddInt16(FIELD_TICK, 3);
  EXPECT_EQ(Send(wrongTypes), B_OK);
  BMessage badChain(MSG_REMOTE_START);
  badChain.AddInt32(FIELD_ORIGIN, -7);
  badChain.AddInt32(FIELD_SERIAL, 0);
  EXPECT_EQ(Send(badChain), B_OK);
  BMessage ownChain(MSG_REMOTE_START);
  ownChain.AddInt32(FIELD_ORIGIN, copy->Pid());
  ownChain.AddInt32(FIELD_SERIAL, 1);
  EXPECT_EQ(Send(ownChain), B_OK);
  size_t before = copy->LineCount();
  EXPECT_EQ(Send(BMessage(B_QUIT_REQUESTED)), B_OK);
  EXPECT_EQ(Send(BMessage(MSG_START)), B_OK);
  EXPECT_EQ(Send(BMessage(MSG_SELECT)), B_OK);
  // They reach the application, which passes none of them on.
  ASSERT_TRUE(copy->WaitFor("app", "slct", 1, before));
  EXPECT_EQ(copy->Command("ping"), "pong");
  for (const CopyLine& line : copy->Lines(before)) {
    if (line.kind != "clock") continue;
    EXPECT_NE(line.code, "strt");
    EXPECT_NE(line.code, "slct");
    EXPECT_NE(line.code, "_QRQ");
  }
  ExpectPlayingAtItsOwnTempo();
}

TEST_F(PeerInputTest, GarbageOnTheSocketIsDropped) {
  int fd = RawConnect();
  ASSERT_GE(fd, 0);
  std::mt19937 random(7);
  std::vector<char> packet;
  for (int i = 0; i < 300; i++) {
    packet.resize(random() % 600);
    for (char& byte : packet) byte = char(random());
    // A real message cut short, or with bytes changed, now and then.
    if (i % 3 == 0) {
      BMessage clock(MSG_EXT_CLOCK);
      clock.AddInt32(FIELD_DATA, 100);
      clock.AddInt32(FIELD_TICK, 2);
      clock.Flatten(packet);
      if (i % 2 == 0)
        packet.resize(random() % packet.size());
      else
        packet[random() % packet.size()] ^= char(1 + random() % 255);
    }
    send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
  }
  send(fd, "", 0, MSG_NOSIGNAL);
  std::vector<char> oversized(BMessage::kMaxFlattenedSize + 4096, 'x');
  send(fd, oversized.data(), oversized.size(), MSG_NOSIGNAL);
  close(fd);
  ExpectPlayingAtItsOwnTempo();
}

TEST_F(PeerInputTest, AFloodOfMessagesIsWeatheredInOrder) {
  constexpr int kFlood = 4000;
  size_t from = copy->LineCount();
  for (int i = 0; i < kFlood; i++) {
    BMessage message(i % 10 == 9 ? MSG_REMOTE_START : MSG_EXT_CLOCK);
    message.AddInt32(FIELD_DATA, i % 300 - 20);
    message.AddInt32(FIELD_TICK, i % 40);
    ASSERT_EQ(Send(message), B_OK) << "message " << i;
  }
  // Every message reached the clock, none was lost or reordered on the way.
  ASSERT_TRUE(copy->WaitUntil([&](const std::vector<CopyLine>& lines) {
    size_t seen = 0;
    for (size_t i = from; i < lines.size(); i++)
      if (lines[i].Is("clock", "eclk") || lines[i].Is("clock", "str2")) seen++;
    return seen >= size_t(kFlood);
  }));
  int i = 0;
  for (const CopyLine& line : copy->Lines(from)) {
    if (!line.Is("clock", "eclk") && !line.Is("clock", "str2")) continue;
    EXPECT_EQ(line["data"], i % 300 - 20);
    if (line["data"] != i % 300 - 20) break;
    i++;
  }
  for (const CopyLine& line : copy->Lines(from)) EXPECT_NE(line.kind, "lost");
  ExpectPlayingAtItsOwnTempo();
}

// Resident memory of a process, in kB: now ("VmRSS") or its peak ("VmHWM").
int64 MemoryOf(pid_t pid, const char* which) {
  FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return -1;
  char line[256];
  int64 kb = -1;
  const size_t length = strlen(which);
  while (fgets(line, sizeof line, status) != nullptr)
    if (strncmp(line, which, length) == 0 && line[length] == ':') kb = atoll(line + length + 1);
  fclose(status);
  return kb;
}

TEST_F(PeerInputTest, AFloodOfLargeMessagesLeavesMemoryBounded) {
  ASSERT_EQ(copy->Command("ping"), "pong");
  const int64 before = MemoryOf(copy->Pid(), "VmRSS");
  ASSERT_GT(before, 0);
  // 3,000 clock messages of nearly 60 kB each: 180 MB, far more than a copy may hold.
  BMessage large(MSG_EXT_CLOCK);
  large.AddInt32(FIELD_DATA, 40);
  large.AddInt32(FIELD_TICK, 1);
  large.AddString("padding", std::string(60'000, 'p').c_str());
  std::vector<char> packet;
  ASSERT_EQ(large.Flatten(packet), B_OK);
  int fd = RawConnect();
  ASSERT_GE(fd, 0);
  int sent = 0;
  for (int i = 0; i < 3000; i++)
    if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size())) sent++;
  close(fd);
  EXPECT_GT(sent, 100);
  ASSERT_EQ(copy->Command("ping"), "pong");
  const int64 peak = MemoryOf(copy->Pid(), "VmHWM");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep freed memory back (quarantine, shadow): resident memory measures
  // them, not the copy. The flood still runs, and the copy must still play.
  (void)peak;
#else
  EXPECT_LT(peak - before, 16 * 1024) << "kB: " << before << " before, " << peak << " at most";
#endif
  ExpectPlayingAtItsOwnTempo();
}

}  // namespace
