// A running copy for the transport tests, started as a separate process.
//
//   ipc_driver <signature> receive                 prints "ready <pid>", then one line
//                                                  "<code> <seq>" per message received
//   ipc_driver <signature> hold                    prints "ready <pid>" and never handles
//                                                  a message (its queue fills up)
//   ipc_driver <signature> list                    prints "list <pid> <pid>..." and exits
//   ipc_driver <signature> send <team> <count> <timeout>
//                                                  sends "test" messages with "seq" 0..count-1,
//                                                  prints "sent <ok> <last status>", then
//                                                  "list ..." as above, and exits
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/app/Application.h"
#include "platform/app/Messenger.h"
#include "platform/app/Roster.h"
#include "tests/support/CodeText.h"

namespace {

void Say(const std::string& line) {
  std::string text = line + "\n";
  ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
  (void)ignored;
}

}  // namespace

class IpcDriver : public BApplication {
public:
  // The data directory is the one IpcFixture tells the tests (kDataDirectory).
  explicit IpcDriver(const char* signature)
      : BApplication(AppIdentity{signature, "ipc_driver", "orlo"}) {}

  void MessageReceived(BMessage* message) override {
    Say(CodeText(message->what) + " " + std::to_string(message->FindInt32("seq")));
  }

  void SayList() {
    BList teams;
    be_roster->GetAppList(Signature(), &teams);
    std::string line = "list";
    for (int32 i = 0; i < teams.CountItems(); i++) {
      line += " " + std::to_string((team_id)(addr_t)teams.ItemAt(i));
    }
    Say(line);
  }

  void SendTests(team_id team, int32 count, bigtime_t timeout) {
    BMessenger messenger(Signature(), team);
    int32 ok = 0;
    status_t last = B_OK;
    for (int32 seq = 0; seq < count; seq++) {
      BMessage message(FourCC("test"));
      message.AddInt32("seq", seq);
      last = messenger.SendMessage(&message, nullptr, timeout);
      if (last == B_OK) ok++;
    }
    Say("sent " + std::to_string(ok) + " " + std::to_string(last));
  }
};

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ipc_driver <signature> receive|hold|list|send ...\n");
    return 2;
  }
  std::string mode = argv[2];
  IpcDriver* app = new IpcDriver(argv[1]);
  if (mode == "receive") {
    Say("ready " + std::to_string(app->Team()));
    app->Run();
  } else if (mode == "hold") {
    Say("ready " + std::to_string(app->Team()));
    for (;;) pause();
  } else if (mode == "list") {
    app->SayList();
  } else if (mode == "send" && argc >= 6) {
    app->SendTests(team_id(std::atol(argv[3])), int32(std::atol(argv[4])),
                   bigtime_t(std::atoll(argv[5])));
    app->SayList();
  } else {
    std::fprintf(stderr, "ipc_driver: unknown mode %s\n", mode.c_str());
    delete app;
    return 2;
  }
  delete app;
  return 0;
}
