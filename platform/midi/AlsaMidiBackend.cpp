/*
 * Lists and finds the sequencer ports of other programs and devices, and creates this process's
 * own endpoints. Queries go through a roster client that QueryHandleLocked opens on demand.
 * NextLocked steps through the ports by id, while LocateLocked turns a remembered id and name into
 * a present address. Endpoints report their opening and closing, and OwnClientLocked uses those
 * lists to keep them out of the walks. Methods ending in Locked need fLock held already; it is not
 * recursive, so they must not call the public methods that take it.
 */
#include "platform/midi/AlsaMidiBackend.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/kernel/AppIdentity.h"
#include "platform/midi/AlsaConsumerPort.h"
#include "platform/midi/AlsaProducerPort.h"

namespace {

// A port others can write to (or read from) and subscribe to, meant to be shown.
bool Offered(snd_seq_port_info_t* port, bool readable) {
  const unsigned caps = snd_seq_port_info_get_capability(port);
  const unsigned wanted = readable ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                   : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  // Both wanted bits must be there: a port that can be written to but not subscribed to is
  // refused.
  return (caps & wanted) == wanted && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT);
}

// This exact string is what a remembered endpoint is matched by, here and in AlsaConsumerPort's
// kept names, so listing and lookup must build it alike.
std::string FullName(snd_seq_client_info_t* client, snd_seq_port_info_t* port) {
  return std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
}

}  // namespace

AlsaMidiBackend::~AlsaMidiBackend() {
  std::lock_guard<std::mutex> lock(fLock);
  CloseRosterLocked();
}

int AlsaMidiBackend::OpenClient(snd_seq_t** seq, int mode) {
  if (access("/dev/snd/seq", F_OK) != 0) return -ENOENT;
  // Non-blocking mode is what lets AlsaConsumerPort::ReadAll stop with -EAGAIN when no event is
  // left, instead of waiting with its lock held.
  return snd_seq_open(seq, "default", mode, SND_SEQ_NONBLOCK);
}

bool AlsaMidiBackend::SequencerPresent() {
  snd_seq_t* seq = nullptr;
  if (OpenClient(&seq, SND_SEQ_OPEN_OUTPUT) < 0) return false;
  snd_seq_close(seq);
  return true;
}

void AlsaMidiBackend::CloseRosterLocked() {
  if (fRoster != nullptr) snd_seq_close(fRoster);
  fRoster = nullptr;
}

snd_seq_t* AlsaMidiBackend::QueryHandleLocked() {
  // Never a producer's client: the kernel serialises a client's writes with its queries,
  // so a menu listing ports through it could hold up a note.
  if (fRoster == nullptr) {
    if (OpenClient(&fRoster, SND_SEQ_OPEN_OUTPUT) < 0) {
      // Left null after a failure, so the next query tries again and finds a sequencer that has
      // appeared since.
      fRoster = nullptr;
      return nullptr;
    }
    // The process id tells the roster clients of several running instances apart.
    const std::string name =
        std::string(AppIdentity::Current().name) + "-roster-" + std::to_string(getpid());
    snd_seq_set_client_name(fRoster, name.c_str());
  }
  return fRoster;
}

// The roster client counts as own too, as do the endpoints between their Opened and Closed calls.
bool AlsaMidiBackend::OwnClientLocked(int client) const {
  if (fRoster != nullptr && snd_seq_client_id(fRoster) == client) return true;
  for (AlsaProducerPort* producer : fProducers)
    if (producer->ClientId() == client) return true;
  for (AlsaConsumerPort* consumer : fConsumers)
    if (consumer->ClientId() == client) return true;
  return false;
}

bool AlsaMidiBackend::RosterAvailable() {
  std::lock_guard<std::mutex> lock(fLock);
  return QueryHandleLocked() != nullptr;
}

// Start with `after` at 0 and pass back each id returned. The client search begins one below the
// client of `after`, so that client's remaining ports are still seen: after 128:1 (id 32769) it
// starts at 127, finds 128 again, passes over ids 32768 and 32769 and returns 128:2 (32770).
bool AlsaMidiBackend::NextLocked(int32 after, bool readable, int32* id, std::string* name) {
  snd_seq_t* seq = QueryHandleLocked();
  if (seq == nullptr) return false;
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // Clients come in the order of their numbers, and their ports likewise, so the first
  // port offered past `after` is the next one.
  snd_seq_client_info_set_client(client, std::max(ClientOf(after), 1) - 1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int clientId = snd_seq_client_info_get_client(client);
    if (clientId == SND_SEQ_CLIENT_SYSTEM || OwnClientLocked(clientId)) continue;
    snd_seq_port_info_set_client(port, clientId);
    // The query gives the next port above this number, so -1 lets port 0 be found.
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const int32 portId = IdOf(clientId, snd_seq_port_info_get_port(port));
      if (portId <= after || !Offered(port, readable)) continue;
      *id = portId;
      *name = FullName(client, port);
      return true;
    }
  }
  // Nothing is written to `id` or `name` at the end of the list or when the sequencer can't be
  // opened.
  return false;
}

bool AlsaMidiBackend::NextConsumer(int32 after, MidiConsumerInfo* consumer) {
  if (consumer == nullptr) return false;
  std::lock_guard<std::mutex> lock(fLock);
  return NextLocked(after, false, &consumer->id, &consumer->name);
}

bool AlsaMidiBackend::NextProducer(int32 after, MidiProducerInfo* producer) {
  if (producer == nullptr) return false;
  std::lock_guard<std::mutex> lock(fLock);
  return NextLocked(after, true, &producer->id, &producer->name);
}

// Tries the remembered address first, then searches by name. If two devices share a name at 20:0
// and 24:0, the id 6144 (24 << 8) still finds the second, while id 0 goes to the search and finds
// the first.
bool AlsaMidiBackend::LocateLocked(int32 id, const std::string& name, bool readable,
                                   int* client, int* port) {
  snd_seq_t* seq = QueryHandleLocked();
  if (seq == nullptr) return false;
  snd_seq_client_info_t* clientInfo;
  snd_seq_port_info_t* portInfo;
  snd_seq_client_info_alloca(&clientInfo);
  snd_seq_port_info_alloca(&portInfo);
  // The name is compared as well because an address can pass to another program once its client
  // has gone. The order matters: both infos must be filled before they are examined.
  if (id > 0 && snd_seq_get_any_client_info(seq, ClientOf(id), clientInfo) >= 0 &&
      snd_seq_get_any_port_info(seq, ClientOf(id), PortOf(id), portInfo) >= 0 &&
      Offered(portInfo, readable) && FullName(clientInfo, portInfo) == name) {
    *client = ClientOf(id);
    *port = PortOf(id);
    return true;
  }
  // From -1 the walk covers all clients in order, so among equal names the lowest address wins.
  snd_seq_client_info_set_client(clientInfo, -1);
  while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
    const int clientId = snd_seq_client_info_get_client(clientInfo);
    if (clientId == SND_SEQ_CLIENT_SYSTEM || OwnClientLocked(clientId)) continue;
    snd_seq_port_info_set_client(portInfo, clientId);
    snd_seq_port_info_set_port(portInfo, -1);
    while (snd_seq_query_next_port(seq, portInfo) >= 0)
      if (Offered(portInfo, readable) && FullName(clientInfo, portInfo) == name) {
        *client = clientId;
        *port = snd_seq_port_info_get_port(portInfo);
        return true;
      }
  }
  // The address is left unset here, so callers must look at the result before using it.
  return false;
}

bool AlsaMidiBackend::Locate(const MidiConsumerInfo& consumer, int* client, int* port) {
  std::lock_guard<std::mutex> lock(fLock);
  return LocateLocked(consumer.id, consumer.name, false, client, port);
}

bool AlsaMidiBackend::Locate(const MidiProducerInfo& producer, int* client, int* port) {
  std::lock_guard<std::mutex> lock(fLock);
  return LocateLocked(producer.id, producer.name, true, client, port);
}

// Announced calls this with the consumer's own lock held, so the order is the consumer's lock,
// then this one. Code holding this lock must therefore never wait for a consumer's.
std::string AlsaMidiBackend::ReadableName(int client, int port) {
  std::lock_guard<std::mutex> lock(fLock);
  snd_seq_t* seq = QueryHandleLocked();
  if (seq == nullptr || client == SND_SEQ_CLIENT_SYSTEM || OwnClientLocked(client)) return "";
  snd_seq_client_info_t* clientInfo;
  snd_seq_port_info_t* portInfo;
  snd_seq_client_info_alloca(&clientInfo);
  snd_seq_port_info_alloca(&portInfo);
  if (snd_seq_get_any_client_info(seq, client, clientInfo) < 0 ||
      snd_seq_get_any_port_info(seq, client, port, portInfo) < 0 || !Offered(portInfo, true))
    return "";
  return FullName(clientInfo, portInfo);
}

// The endpoint keeps a plain pointer to this backend and uses it when it closes, so the backend
// must outlive it.
std::unique_ptr<MidiProducerPort> AlsaMidiBackend::CreateProducer(const char* name) {
  return std::make_unique<AlsaProducerPort>(this, name);
}

// The list doesn't own the producer: the pointer has to be taken out by ProducerClosed before the
// object goes.
void AlsaMidiBackend::ProducerOpened(AlsaProducerPort* producer) {
  std::lock_guard<std::mutex> lock(fLock);
  fProducers.push_back(producer);
}

void AlsaMidiBackend::ProducerClosed(AlsaProducerPort* producer) {
  std::lock_guard<std::mutex> lock(fLock);
  fProducers.erase(std::remove(fProducers.begin(), fProducers.end(), producer), fProducers.end());
}

// As with producers, the backend must outlive the endpoint; `queue` is likewise kept as a plain
// pointer and fed from the reading looper.
std::unique_ptr<MidiConsumerPort> AlsaMidiBackend::CreateConsumer(const char* name,
                                                                  MidiInputQueue* queue) {
  return std::make_unique<AlsaConsumerPort>(this, name, queue);
}

// The consumer must have its client id by now, since OwnClientLocked asks for it from this moment
// on.
void AlsaMidiBackend::ConsumerOpened(AlsaConsumerPort* consumer) {
  std::lock_guard<std::mutex> lock(fLock);
  fConsumers.push_back(consumer);
}

void AlsaMidiBackend::ConsumerClosed(AlsaConsumerPort* consumer) {
  std::lock_guard<std::mutex> lock(fLock);
  // Removes every entry equal to the pointer; one that is not listed changes nothing.
  fConsumers.erase(std::remove(fConsumers.begin(), fConsumers.end(), consumer), fConsumers.end());
}
