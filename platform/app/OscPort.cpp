/*
 * Translates both ways between liblo's OSC messages and BMessages over one UDP socket. The
 * constructor resolves the peer, binds the socket and only then starts the looper, so the members
 * it sets are complete before the looper's thread uses them. Outgoing messages are built with the
 * static helpers, posted to the looper and encoded in Send. Incoming datagrams pass from
 * FdReadable through the FromPeer check to Received, which sends the decoded message to the
 * target. The silence watch is posted as a message too, which keeps its state on the looper's
 * thread.
 */
#include "platform/app/OscPort.h"

#include <lo/lo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/PrintableText.h"

namespace {

// The largest datagram taken: far more than any session manager's message.
constexpr size_t kLargestMessage = 65536;

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr);
  }
  return false;
}

// The port stays in network byte order, which is enough for comparing two results with each other.
// Any family other than AF_INET is read as IPv6.
uint16_t PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(address).sin_port;
  return reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
}

// Compares addresses alone; ports are left to the caller.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                     &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

// "osc.udp://127.0.0.1:5000/", "osc.udp://[::1]:5000/".
std::string UrlOf(const sockaddr_storage& address, socklen_t size) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  // The numeric flags keep this from doing a name lookup, which could block.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, port,
                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "an unknown address";
  // An IPv6 address contains colons itself, so the brackets are what set the port apart.
  const bool six = address.ss_family == AF_INET6;
  return std::string("osc.udp://") + (six ? "[" : "") + host + (six ? "]" : "") + ":" + port +
         "/";
}

}  // namespace

// A failure leaves its reason in fError, which InitCheck() reads, and fSocket at -1. The looper
// runs in that case as well; Send and FdReadable return at once without a socket.
OscPort::OscPort(const char* peer, const BMessenger& target, uint32 what)
    : PollingLooper("osc"), fTarget(target), fWhat(what) {
  // liblo reports some bad addresses on stderr itself: only UDP ones reach it.
  static const char kScheme[] = "osc.udp://";
  lo_address address = nullptr;
  if (peer != nullptr && std::strncmp(peer, kScheme, sizeof kScheme - 1) == 0)
    address = lo_address_new_from_url(peer);
  const char* host = address != nullptr ? lo_address_get_hostname(address) : nullptr;
  const char* port = address != nullptr ? lo_address_get_port(address) : nullptr;
  if (address == nullptr || host == nullptr || port == nullptr ||
      lo_address_get_protocol(address) != LO_UDP) {
    fError = PrintableText::Quoted(peer != nullptr ? peer : "") + " is not an OSC UDP address";
  } else if (Open(host, port)) {
    fBuffer.resize(kLargestMessage);
    WatchFd(fSocket);
  }
  // host and port point into this address, so it can be freed only after Open has used them.
  if (address != nullptr) lo_address_free(address);
  // Its owner ends it after the application's Run() has returned.
  SetApplicationWaits(false);
  Run();
}

// Resolves the peer, finds the local address that reaches it, and binds fSocket there. On failure
// it sets fError, leaves fSocket at -1 and returns false.
bool OscPort::Open(const char* host, const char* port) {
  // IPv4 first: session managers listen there.
  addrinfo* found = nullptr;
  for (int family : {AF_INET, AF_INET6}) {
    addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    if (getaddrinfo(host, port, &hints, &found) == 0 && found != nullptr) break;
    // A failed lookup must leave null here, since the test after the loop tells success by this
    // pointer alone.
    found = nullptr;
  }
  if (found == nullptr) {
    fError = "cannot find the OSC peer " + PrintableText::Quoted(host);
    return false;
  }
  std::memcpy(&fPeer, found->ai_addr, found->ai_addrlen);
  fPeerSize = found->ai_addrlen;
  freeaddrinfo(found);
  fPeerUrl = UrlOf(fPeer, fPeerSize);

  // The address the peer is reached from: a socket connected to it learns it, and the port's
  // socket is bound there, on a port of its own.
  sockaddr_storage local = {};
  socklen_t localSize = sizeof local;
  // Connecting a UDP socket sends nothing; it makes the kernel choose a route and with it the
  // local address that getsockname then reads.
  const int probe = ::socket(fPeer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const bool reached = probe >= 0 &&
                       ::connect(probe, reinterpret_cast<sockaddr*>(&fPeer), fPeerSize) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &localSize) == 0;
  // Saved before close(), which may overwrite errno.
  const int reason = errno;
  if (probe >= 0) ::close(probe);
  if (!reached) {
    fError = "cannot reach the OSC peer at " + fPeerUrl + ": " + std::strerror(reason);
    return false;
  }
  // Port 0 makes bind pick a free port. The getsockname call after the bind reads back the chosen
  // one, so fUrl carries the real number.
  if (local.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
  else
    reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;

  // Non-blocking, because FdReadable reads until nothing is left and would otherwise hang the
  // looper on the last recvfrom.
  fSocket = ::socket(fPeer.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&local), localSize) != 0 ||
      ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
    fError = std::string("cannot open an OSC port: ") + std::strerror(errno);
    if (fSocket >= 0) ::close(fSocket);
    fSocket = -1;
    return false;
  }
  fUrl = UrlOf(local, localSize);
  return true;
}

OscPort::~OscPort() {
  if (fSocket >= 0) ::close(fSocket);
}

std::string OscPort::ArgName(int32 index) { return std::to_string(index); }

BMessage OscPort::NewMessage(const char* path) {
  BMessage message(kSend);
  message.AddString(kPath, path);
  return message;
}

// Probes "0", "1", ... and stops at the first name that is neither a string nor an int32. With "0"
// and "1" present it returns 2, which is also the name the next argument gets. An int64 field ends
// the count, and so does a gap in the numbering.
int32 OscPort::CountArgs(const BMessage* message) {
  int32 count = 0;
  for (;; count++) {
    const std::string name = ArgName(count);
    if (!message->HasField(name.c_str(), B_STRING_TYPE) &&
        !message->HasField(name.c_str(), B_INT32_TYPE))
      return count;
  }
}

void OscPort::AddString(BMessage* message, const char* value) {
  message->AddString(ArgName(CountArgs(message)).c_str(), value != nullptr ? value : "");
}

void OscPort::AddInt32(BMessage* message, int32 value) {
  message->AddInt32(ArgName(CountArgs(message)).c_str(), value);
}

// Goes through the looper's queue instead of setting the deadline directly, so fHeard,
// fSilenceWhat and the deadline are touched on the looper's thread. The wait is therefore counted
// from when the looper handles this message.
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

void OscPort::TimedOut() {
  // Hearing from the peer does not cancel the deadline, so fHeard is tested again here. A code of
  // 0 means no watch was set.
  if (!fHeard && fSilenceWhat != 0) fTarget.SendMessage(fSilenceWhat);
}

void OscPort::Send(const BMessage* message) {
  if (fSocket < 0) return;
  const char* path = message->FindString(kPath);
  if (path == nullptr) return;
  lo_message out = lo_message_new();
  const int32 count = CountArgs(message);
  for (int32 i = 0; i < count; i++) {
    const std::string name = ArgName(i);
    const char* text;
    // CountArgs accepted this field as a string or an int32, so one that is not a string is read
    // as an int32.
    if (message->FindString(name.c_str(), &text) == B_OK)
      lo_message_add_string(out, text);
    else
      lo_message_add_int32(out, message->FindInt32(name.c_str()));
  }
  size_t size = 0;
  // Given a null buffer, liblo allocates the encoded message itself, and it has to be released
  // with free().
  if (void* data = lo_message_serialise(out, path, nullptr, &size)) {
    // A datagram goes whole or not at all; the peer asks again if it needs to.
    while (::sendto(fSocket, data, size, 0, reinterpret_cast<const sockaddr*>(&fPeer),
                    fPeerSize) < 0 &&
           errno == EINTR) {
    }
    std::free(data);
  }
  lo_message_free(out);
}

bool OscPort::FromPeer(const sockaddr_storage& from) const {
  if (from.ss_family != fPeer.ss_family || PortOf(from) != PortOf(fPeer)) return false;
  return SameHost(from, fPeer) || (IsLoopback(from) && IsLoopback(fPeer));
}

void OscPort::FdReadable(int) {
  if (fSocket < 0) return;
  // Everything waiting, one datagram at a time.
  for (;;) {
    sockaddr_storage from = {};
    socklen_t fromSize = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's full length even when the buffer held only
    // part of it, which is how the size test below detects a cut one.
    const ssize_t got = ::recvfrom(fSocket, fBuffer.data(), fBuffer.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < 0 && errno == EINTR) continue;
    // Usually EAGAIN, meaning the socket is drained. Any other error also goes back to the
    // looper's wait.
    if (got < 0) return;
    if (!FromPeer(from)) {
      // fetch_add returns the count before the increment, so only the first stranger's message is
      // reported; later ones are just counted.
      if (fIgnored.fetch_add(1, std::memory_order_relaxed) == 0)
        std::fprintf(stderr,
                     "%s: ignoring OSC messages from %s: this port takes them from %s only\n",
                     AppIdentity::Current().name, UrlOf(from, fromSize).c_str(),
                     fPeerUrl.c_str());
      continue;
    }
    // One cut short (larger than any the peer sends) is dropped.
    if (size_t(got) <= fBuffer.size()) Received(fBuffer.data(), size_t(got));
  }
}

void OscPort::Received(const char* data, size_t size) {
  // A bundle or anything else that is not one OSC message is dropped.
  int result = 0;
  // liblo decodes into its own copy and converts the numbers to host byte order there, so data
  // stays unchanged and the arguments can be copied out as they are.
  lo_message osc = lo_message_deserialise(const_cast<char*>(data), size, &result);
  if (osc == nullptr) return;
  // Any message that decodes ends the silence, whatever its path or arguments.
  fHeard = true;
  // The message's path is its first string, which the decoding has checked.
  const char* types = lo_message_get_types(osc);
  const int argc = lo_message_get_argc(osc);
  lo_arg** argv = lo_message_get_argv(osc);
  BMessage message(fWhat);
  message.AddString(OscPort::kPath, data);
  message.AddString(OscPort::kTypes, types != nullptr ? types : "");
  for (int i = 0; i < argc && types != nullptr && types[i] != '\0'; i++) {
    // liblo packs arguments at 4-byte offsets, while its lo_arg union asks for 8: the bytes
    // are copied out rather than read through the union.
    const char* arg = reinterpret_cast<const char*>(argv[i]);
    // Fields are named by the argument's position, so a skipped type leaves a gap: types "sfi"
    // give fields "0" and "2" but no "1". A receiver should go by "types" rather than CountArgs.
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
  // The strings in argv live inside osc, so it is freed only after the loop has added them to the
  // message.
  lo_message_free(osc);
  fTarget.SendMessage(&message);
}
