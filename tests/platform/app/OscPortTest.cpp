// The OSC port hears its peer only: bound to the address the peer is reached from, it hands
// on what the peer sends and ignores (and counts) what anyone else sends; what it sends
// reaches the peer from the port the peer answers to.

#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cstdlib>
#include <string>

#include "platform/app/Looper.h"
#include "platform/app/OscPort.h"
#include "tests/support/MessageRecorder.h"

namespace {

constexpr uint32 kHeard = FourCC("hear");

class RecordingLooper : public BLooper {
public:
  explicit RecordingLooper(MessageRecorder* log) : fLog(log) {}
  void MessageReceived(BMessage* message) override { fLog->Add(*message); }

private:
  MessageRecorder* fLog;
};

// A liblo server on every address, as session managers open theirs, sending from its own port.
struct Sender {
  Sender() : server(lo_server_new_with_proto(nullptr, LO_UDP, nullptr)) {}
  ~Sender() { lo_server_free(server); }
  void Send(const std::string& to, const char* path) {
    lo_address address = lo_address_new_from_url(to.c_str());
    lo_send_from(address, server, LO_TT_IMMEDIATE, path, "s", "from");
    lo_address_free(address);
  }
  lo_server server;
};

TEST(OscPort, HearsItsPeerOnlyOnWhicheverLoopbackNameItIsGiven) {
  // Debian names the machine 127.0.1.1, which answers from 127.0.0.1.
  for (const char* host : {"127.0.0.1", "localhost", "127.0.1.1"}) {
    SCOPED_TRACE(host);
    MessageRecorder log;
    auto* target = new RecordingLooper(&log);
    target->Run();
    Sender peer, stranger;
    const std::string peerUrl =
        std::string("osc.udp://") + host + ":" + std::to_string(lo_server_get_port(peer.server)) + "/";
    auto* port = new OscPort(peerUrl.c_str(), BMessenger(target), kHeard);
    ASSERT_EQ(port->InitCheck(), B_OK) << port->Error();
    EXPECT_EQ(port->Url().rfind("osc.udp://127.", 0), 0u) << port->Url();

    stranger.Send(port->Url(), "/stranger");
    stranger.Send(port->Url(), "/stranger");
    peer.Send(port->Url(), "/peer");
    ASSERT_TRUE(log.WaitForCount(kHeard, 1));
    stranger.Send(port->Url(), "/stranger");
    peer.Send(port->Url(), "/peer");
    ASSERT_TRUE(log.WaitForCount(kHeard, 2));
    for (const MessageRecorder::Entry& entry : log.Entries()) {
      EXPECT_STREQ(entry.message.FindString(OscPort::kPath), "/peer");
      EXPECT_STREQ(entry.message.FindString(OscPort::kTypes), "s");
      EXPECT_STREQ(entry.message.FindString(OscPort::ArgName(0).c_str()), "from");
    }
    EXPECT_EQ(port->Ignored(), 3u);

    // The answer reaches the peer.
    static bool answered;
    answered = false;
    lo_server_add_method(peer.server, "/answer", "si",
                         [](const char*, const char*, lo_arg**, int, lo_message, void*) {
                           answered = true;
                           return 0;
                         },
                         nullptr);
    BMessage answer = OscPort::NewMessage("/answer");
    OscPort::AddString(&answer, "OK");
    OscPort::AddInt32(&answer, 7);
    port->PostMessage(&answer);
    for (int i = 0; i < 100 && !answered; i++) lo_server_recv_noblock(peer.server, 100);
    EXPECT_TRUE(answered);

    port->Quit();
    target->Quit();
  }
}

}  // namespace
