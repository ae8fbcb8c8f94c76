/*
 * Exchanges OSC messages with one UDP peer through liblo, on a looper that also watches the
 * server's socket. Outgoing messages are built as BMessages whose arguments are fields named by
 * position, posted to the port and converted in Send. Incoming ones take the reverse path: a
 * readable socket leads to OscReceiver, which builds a BMessage and sends it to the target. A
 * silence watch runs alongside and is called off by the first message heard.
 */
#include "platform/app/OscPort.h"

#include <lo/lo.h>

#include <cstdlib>
#include <cstring>

namespace {

void QuietErrors(int, const char*, const char*) {}

}  // namespace

// liblo's handler of every message the port receives.
struct OscReceiver {
  static int Received(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                      void* data);
};

// A bad address or a failed open only sets fError. The looper runs even then, so Send and
// FdReadable check for null.
OscPort::OscPort(const char* peer, const BMessenger& target, uint32 what)
    : PollingLooper("osc"), fTarget(target), fWhat(what) {
  // liblo reports some bad addresses on stderr itself: only UDP ones reach it.
  static const char kScheme[] = "osc.udp://";
  if (peer != nullptr && std::strncmp(peer, kScheme, sizeof kScheme - 1) == 0)
    fPeer = lo_address_new_from_url(peer);
  const char* host = fPeer != nullptr ? lo_address_get_hostname(static_cast<lo_address>(fPeer)) : nullptr;
  if (fPeer == nullptr || host == nullptr ||
      lo_address_get_protocol(static_cast<lo_address>(fPeer)) != LO_UDP) {
    fError = std::string("\"") + (peer != nullptr ? peer : "") + "\" is not an OSC UDP address";
  } else {
    fServer = (lo_server_new_with_proto(nullptr, LO_UDP, QuietErrors));
    if (fServer == nullptr) {
      fError = "cannot open an OSC port";
    } else {
      lo_server server = static_cast<lo_server>(fServer);
      // Null for path and types matches every message; `this` comes back as the callback's data.
      lo_server_add_method(server, nullptr, nullptr, OscReceiver::Received, this);
      if (char* url = lo_server_get_url(server)) {
        fUrl = url;
        std::free(url);
      }
      WatchFd(lo_server_get_socket_fd(server));
    }
  }
  // Its owner ends it after the application's Run() has returned.
  SetApplicationWaits(false);
  // Comes last, so the new thread finds the members set up.
  Run();
}

OscPort::~OscPort() {
  if (fServer != nullptr) lo_server_free(static_cast<lo_server>(fServer));
  if (fPeer != nullptr) lo_address_free(static_cast<lo_address>(fPeer));
}

std::string OscPort::ArgName(int32 index) { return std::to_string(index); }

BMessage OscPort::NewMessage(const char* path) {
  BMessage message(kSend);
  message.AddString(kPath, path);
  return message;
}

// Stops at the first position holding neither a string nor an int32, so arguments must be added
// without gaps. The result is also the next free position.
int32 OscPort::CountArgs(const BMessage* message) {
  int32 count = 0;
  for (;; count++) {
    const std::string name = ArgName(count);
    if (!message->HasField(name.c_str(), B_STRING_TYPE) &&
        !message->HasField(name.c_str(), B_INT32_TYPE))
      return count;
  }
}

// Null becomes "" because a rejected argument would let the next one take its position.
void OscPort::AddString(BMessage* message, const char* value) {
  message->AddString(ArgName(CountArgs(message)).c_str(), value != nullptr ? value : "");
}

void OscPort::AddInt32(BMessage* message, int32 value) {
  message->AddInt32(ArgName(CountArgs(message)).c_str(), value);
}

// Posted, so that the deadline is set on the looper's thread.
void OscPort::ReportSilence(bigtime_t after, uint32 what) {
  BMessage watch(kWatch);
  watch.AddInt64("after", after);
  watch.AddInt32("what", int32(what));
  PostMessage(&watch);
}

void OscPort::MessageReceived(BMessage* message) {
  if (message->what == kSend) {
    Send(message);
  } else if (message->what == kWatch && !fHeard) {
    fSilenceWhat = uint32(message->FindInt32("what"));
    SetDeadline(system_time() + message->FindInt64("after"));
  }
}

// A code of 0 means no watch was asked for.
void OscPort::TimedOut() {
  if (!fHeard && fSilenceWhat != 0) fTarget.SendMessage(fSilenceWhat);
}

void OscPort::Send(const BMessage* message) {
  if (fServer == nullptr || fPeer == nullptr) return;
  const char* path = message->FindString(kPath);
  if (path == nullptr) return;
  lo_message out = lo_message_new();
  const int32 count = CountArgs(message);
  for (int32 i = 0; i < count; i++) {
    const std::string name = ArgName(i);
    const char* text;
    if (message->FindString(name.c_str(), &text) == B_OK)
      lo_message_add_string(out, text);
    else
      lo_message_add_int32(out, message->FindInt32(name.c_str()));
  }
  // Sending from the server's own socket gives the peer this port as the address to answer.
  lo_send_message_from(static_cast<lo_address>(fPeer), static_cast<lo_server>(fServer),
                       path, out);
  lo_message_free(out);
}

void OscPort::FdReadable(int) {
  // Without a server there is no socket to drain.
  if (fServer == nullptr) return;
  // Everything waiting, one message at a time.
  while (lo_server_recv_noblock(static_cast<lo_server>(fServer), 0) > 0) {
  }
}

// Skipped argument types still use up their position: types "ifs" yield fields "0" and "2". The
// string types need no copy into an aligned variable, as they are read as bytes.
int OscReceiver::Received(const char* path, const char* types, lo_arg** argv, int argc,
                          lo_message, void* data) {
  OscPort* self = static_cast<OscPort*>(data);
  self->fHeard = true;
  BMessage message(self->fWhat);
  message.AddString(OscPort::kPath, path != nullptr ? path : "");
  message.AddString(OscPort::kTypes, types != nullptr ? types : "");
  for (int i = 0; i < argc && types != nullptr && types[i] != '\0'; i++) {
    // liblo packs arguments at 4-byte offsets, while its lo_arg union asks for 8: the bytes
    // are copied out rather than read through the union.
    const char* arg = reinterpret_cast<const char*>(argv[i]);
    const std::string name = OscPort::ArgName(i);
    switch (types[i]) {
      case 'i': {
        int32 value;
        memcpy(&value, arg, sizeof value);
        message.AddInt32(name.c_str(), value);
        break;
      }
      case 'h': {
        int64 value;
        memcpy(&value, arg, sizeof value);
        message.AddInt64(name.c_str(), value);
        break;
      }
      case 's':
      case 'S':
        message.AddString(name.c_str(), arg);
        break;
      default:
        break;
    }
  }
  self->fTarget.SendMessage(&message);
  // Zero tells liblo that the message has been handled.
  return 0;
}
