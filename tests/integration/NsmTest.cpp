// The real program in a session: a small session manager of our own starts it with
// NSM_URL, opens it, sees its unsaved changes, has it save, ends it with SIGTERM and starts
// it again under the same client id; what others send to its OSC port is ignored.
//
// The stand-in speaks the published NSM protocol over OSC (liblo), the part a client meets:
// it answers /nsm/server/announce with /reply, sends /nsm/client/open and
// /nsm/client/save, and takes /reply, /error, /nsm/client/is_dirty and is_clean. It starts
// the client itself and ends it with SIGTERM, as session managers do.

#include <gtest/gtest.h>

#include <cstring>
#include <lo/lo.h>
#include <signal.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/TPattern.h"
#include "app/TPatternFile.h"
#include "harness/Eventually.h"
#include "harness/OrloProgram.h"
#include "harness/XWindows.h"
#include "harness/XvfbServer.h"
#include "tests/panel/PanelPoints.h"
#include "harness/JackServer.h"

#include <X11/Xlib.h>

namespace {

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  return text;
}

// One OSC message as the stand-in received it.
struct Received {
  std::string path;
  std::string types;
  std::vector<std::string> strings;  // the string arguments in order
  std::vector<int> ints;             // the int32 arguments in order
  std::string from;  // the sender's URL
};

class NsmStandIn {
public:
  NsmStandIn() {
    fServer = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    lo_server_add_method(fServer, nullptr, nullptr, &NsmStandIn::Handle, this);
    char* url = lo_server_get_url(fServer);
    fUrl = url;
    free(url);
  }
  ~NsmStandIn() { lo_server_free(fServer); }
  const std::string& Url() const { return fUrl; }

  // Waits up to `seconds` for a message with this path (and first string argument, when
  // given) that has not been taken yet.
  bool WaitFor(const std::string& path, Received* out, const char* first = nullptr,
               int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      for (size_t i = fTaken; i < fReceived.size(); i++) {
        const Received& r = fReceived[i];
        if (r.path != path) continue;
        if (first != nullptr && (r.strings.empty() || r.strings[0] != first)) continue;
        if (out != nullptr) *out = r;
        fTaken = i + 1;
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      lo_server_recv_noblock(fServer, 50);
    }
  }
  // Messages received so far with this path.
  int Count(const std::string& path) {
    while (lo_server_recv_noblock(fServer, 0) > 0) {
    }
    int count = 0;
    for (const Received& r : fReceived) count += r.path == path;
    return count;
  }
  void ForgetTaken() { fTaken = fReceived.size(); }

  void Send(const std::string& to, const char* path, const std::vector<std::string>& strings) {
    lo_address address = lo_address_new_from_url(to.c_str());
    lo_message message = lo_message_new();
    for (const std::string& s : strings) lo_message_add_string(message, s.c_str());
    lo_send_message_from(address, fServer, path, message);
    lo_message_free(message);
    lo_address_free(address);
  }

private:
  static int Handle(const char* path, const char* types, lo_arg** argv, int argc,
                    lo_message message, void* data) {
    auto* self = static_cast<NsmStandIn*>(data);
    Received r;
    r.path = path;
    r.types = types;
    for (int i = 0; i < argc; i++) {
      // liblo's arguments lie at 4-byte offsets; its union asks for 8: copy the bytes.
      const char* arg = reinterpret_cast<const char*>(argv[i]);
      if (types[i] == 's') r.strings.push_back(arg);
      if (types[i] == 'i') {
        int32_t value;
        memcpy(&value, arg, sizeof value);
        r.ints.push_back(value);
      }
    }
    char* url = lo_address_get_url(lo_message_get_source(message));
    r.from = url;
    free(url);
    self->fReceived.push_back(r);
    return 0;
  }

  lo_server fServer;
  std::string fUrl;
  std::vector<Received> fReceived;
  size_t fTaken = 0;
};

bool WaitForPort(const std::string& port, bool present) {
  return Eventually([&] {
    return (Output("jack_lsp 2>/dev/null").find(port) != std::string::npos) == present;
  });
}

// Announces, is opened as `clientId`, and answers the open.
void OpenSession(NsmStandIn& nsm, OrloProgram& client, const std::string& prefix,
                 const std::string& clientId, std::string* address) {
  Received announce;
  ASSERT_TRUE(nsm.WaitFor("/nsm/server/announce", &announce));
  ASSERT_EQ(announce.types, "sssiii");
  EXPECT_EQ(announce.strings[0], "Orlo");
  EXPECT_NE(announce.strings[1].find(":dirty:"), std::string::npos);
  EXPECT_EQ(announce.ints[2], client.Pid());
  *address = announce.from;
  nsm.Send(*address, "/reply", {"/nsm/server/announce", "Welcome", "stand-in", ":server-control:"});
  nsm.Send(*address, "/nsm/client/open", {prefix, "Orlo", clientId});
  ASSERT_TRUE(nsm.WaitFor("/reply", nullptr, "/nsm/client/open"));
}

TEST(NsmTest, ASessionOpensSavesEndsAndRestoresTheClient) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start());
  JackServer jack(48000, 256);
  ASSERT_TRUE(jack.Start());
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  char dir[] = "/tmp/orlo-nsm-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  const std::string prefix = std::string(dir) + "/session/Orlo.nABCD";
  ASSERT_EQ(system(("mkdir -p " + std::string(dir) + "/session").c_str()), 0);
  const std::string clientId = "Orlo.nABCD";
  const std::string port = clientId + ":" + clientId + " output";

  NsmStandIn nsm;
  setenv("NSM_URL", nsm.Url().c_str(), 1);

  {
    OrloProgram client(ORLO_BINARY);
    ASSERT_TRUE(client.Start());
    std::string address;
    OpenSession(nsm, client, prefix, clientId, &address);

    // The client id names the JACK client; the window keeps its title.
    EXPECT_TRUE(WaitForPort(port, true)) << Output("jack_lsp");
    Display* display = XWindows::Open(xvfb.Display());
    ASSERT_NE(display, nullptr);
    const Window window = client.WaitForWindow(display);
    ASSERT_NE(window, 0u) << "no window titled " << client.Title();
    // The window carries the application's icons for the window manager: 16 and 32 pixels.
    std::vector<long> sides;
    Eventually([&] {
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0,
                             1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success && data != nullptr) {
        const long* values = reinterpret_cast<const long*>(data);
        for (unsigned long at = 0; at + 1 < count; at += 2 + values[at] * values[at + 1])
          sides.push_back(values[at]);
        XFree(data);
      }
      return !sides.empty();
    }, 2000);
    EXPECT_EQ(sides, (std::vector<long>{16, 32}));

    // A knob turned: unsaved changes.
    auto press = [&](BPoint knob) {
      const std::string command = "xdotool mousemove --window " + std::to_string(window) + " " +
                                  std::to_string(int(knob.x)) + " " + std::to_string(int(knob.y)) +
                                  " mousedown 1 sleep 0.3 mouseup 1";
      return system(command.c_str());
    };
    ASSERT_EQ(press(PanelPoints::StepKnob(1, 0) + BPoint(0, -9)), 0);  // row A step 1 to 63
    EXPECT_TRUE(nsm.WaitFor("/nsm/client/is_dirty", nullptr));

    // Saved where the session said; clean again.
    nsm.Send(address, "/nsm/client/save", {});
    ASSERT_TRUE(nsm.WaitFor("/reply", nullptr, "/nsm/client/save"));
    EXPECT_TRUE(nsm.WaitFor("/nsm/client/is_clean", nullptr));
    TPattern saved;
    std::string error;
    ASSERT_TRUE(TPatternFile::Read(prefix + ".orlo", &saved, &error)) << error;
    EXPECT_EQ(saved.Step(kRowA, 0), 63);

    // SIGTERM with changes not saved ends it in order: no dialog holds it up, and its JACK
    // client goes.
    ASSERT_EQ(press(PanelPoints::StepKnob(1, 1) + BPoint(-9, 0)), 0);  // row A step 2 to 18
    EXPECT_TRUE(nsm.WaitFor("/nsm/client/is_dirty", nullptr));
    client.Signal(SIGTERM);
    EXPECT_NE(client.Wait(10), -1);
    EXPECT_TRUE(WaitForPort(port, false));
    XCloseDisplay(display);
  }

  // Started again under the same client id: the same JACK name, and the pattern is back
  // (what it saves now without a change is what the session saved).
  nsm.ForgetTaken();
  {
    OrloProgram client(ORLO_BINARY);
    ASSERT_TRUE(client.Start());
    std::string address;
    OpenSession(nsm, client, prefix, clientId, &address);
    EXPECT_TRUE(WaitForPort(port, true)) << Output("jack_lsp");
    std::remove((prefix + ".orlo").c_str());
    nsm.Send(address, "/nsm/client/save", {});
    ASSERT_TRUE(nsm.WaitFor("/reply", nullptr, "/nsm/client/save"));
    TPattern saved;
    std::string error;
    ASSERT_TRUE(TPatternFile::Read(prefix + ".orlo", &saved, &error)) << error;
    EXPECT_EQ(saved.Step(kRowA, 0), 63);
    EXPECT_EQ(saved.Step(kRowA, 1), -1);
    EXPECT_EQ(nsm.Count("/nsm/client/is_dirty"), 2);  // only the first run's changes

    client.Signal(SIGTERM);
    EXPECT_NE(client.Wait(10), -1);
  }
  unsetenv("NSM_URL");
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

// The client's OSC port hears the session manager only. Another sender on the same machine
// (another user's program) sends it an open of a file of its choosing and a save, to its
// loopback address and port and to every other address of the machine on that port: the
// client neither opens nor writes that file nor answers the session manager for it, says so
// once on stderr, and the session manager's own save still saves the session's file.
TEST(NsmTest, OnlyTheSessionManagerIsObeyed) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start());
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  JackServer::PointAtNoServer();
  char dir[] = "/tmp/orlo-nsm-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  ASSERT_EQ(system(("mkdir -p " + std::string(dir) + "/session " + dir + "/evil").c_str()), 0);
  const std::string prefix = std::string(dir) + "/session/Orlo.nEFGH";
  const std::string victim = std::string(dir) + "/evil/victim";

  NsmStandIn nsm;
  setenv("NSM_URL", nsm.Url().c_str(), 1);
  const std::string errors = std::string(dir) + "/stderr";
  OrloProgram client(ORLO_BINARY);
  ASSERT_TRUE(client.Start(errors));
  std::string address;
  OpenSession(nsm, client, prefix, "Orlo.nEFGH", &address);

  // The stranger: a socket of its own on this machine.
  NsmStandIn stranger;
  lo_address port = lo_address_new_from_url(address.c_str());
  ASSERT_NE(port, nullptr);
  const std::string portNumber = lo_address_get_port(port);
  lo_address_free(port);
  std::vector<std::string> targets = {"osc.udp://127.0.0.1:" + portNumber + "/"};
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(getifaddrs(&interfaces), 0);
  for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char host[NI_MAXHOST];
    if (getnameinfo(i->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) == 0 &&
        std::string(host).rfind("127.", 0) != 0)
      targets.push_back("osc.udp://" + std::string(host) + ":" + portNumber + "/");
  }
  freeifaddrs(interfaces);
  for (const std::string& target : targets) {
    stranger.Send(target, "/nsm/client/open", {victim, "Orlo", "Orlo.nEvil"});
    stranger.Send(target, "/nsm/client/save", {});
  }

  // The session manager's save comes after the stranger's messages and saves the session.
  nsm.Send(address, "/nsm/client/save", {});
  ASSERT_TRUE(nsm.WaitFor("/reply", nullptr, "/nsm/client/save"));
  TPattern saved;
  std::string error;
  EXPECT_TRUE(TPatternFile::Read(prefix + ".orlo", &saved, &error)) << error;
  EXPECT_EQ(access((victim + ".orlo").c_str(), F_OK), -1);
  client.Signal(SIGTERM);
  EXPECT_NE(client.Wait(10), -1);
  // Nothing answered the stranger, and the session manager heard of one open and one save.
  EXPECT_EQ(stranger.Count("/reply") + stranger.Count("/error"), 0);
  EXPECT_EQ(nsm.Count("/reply"), 2);
  EXPECT_EQ(nsm.Count("/error"), 0);
  const std::string said = Output("grep -c 'ignoring OSC messages' " + errors);
  EXPECT_EQ(said, "1\n") << Output("cat " + errors);
  EXPECT_NE(Output("cat " + errors).find("orlo: ignoring OSC messages from osc.udp://127.0.0.1:"),
            std::string::npos);
  unsetenv("NSM_URL");
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

// A session manager that cannot be reached, or never answers, does not keep the window
// from opening: the program says so in one line and runs outside a session.
TEST(NsmTest, WithoutAnAnsweringSessionManagerTheWindowOpensAllTheSame) {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start());
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  JackServer::PointAtNoServer();
  char dir[] = "/tmp/orlo-nsm-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  // Bound, so nothing else answers there, and never read.
  lo_server silent = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  char* silentUrl = lo_server_get_url(silent);
  const struct {
    std::string url;
    const char* says;
  } cases[] = {
      {"not an address", "orlo: NSM_URL: \"not an address\" is not an OSC UDP address; running outside a session\n"},
      {silentUrl, "orlo: the session manager at NSM_URL does not answer; running outside a session\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    setenv("NSM_URL", c.url.c_str(), 1);
    const std::string errors = std::string(dir) + "/stderr";
    OrloProgram client(ORLO_BINARY);
    ASSERT_TRUE(client.Start(errors));
    Display* display = XWindows::Open(xvfb.Display());
    ASSERT_NE(display, nullptr);
    EXPECT_NE(client.WaitForWindow(display), 0u) << "no window titled " << client.Title();
    XCloseDisplay(display);
    client.Signal(SIGTERM);
    EXPECT_NE(client.Wait(10), -1);
    const std::string said = Output("grep -v 'no audio output\\|JACK' " + errors);
    EXPECT_EQ(said, c.says);
  }
  free(silentUrl);
  lo_server_free(silent);
  unsetenv("NSM_URL");
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

}  // namespace
