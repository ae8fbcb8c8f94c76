/*
 * Lists the JACK MIDI ports of other programs, creates the local ones, and shares JackClients
 * among endpoints of the same name. Ports enter through Join and go through Leave; the first Join
 * starts the watch thread and the Leave that empties the list stops it. Locks are taken in one
 * order: fClientsLock, then a client's lock, then fLock. Code that holds fLock therefore reads
 * clients through their atomic handles and must not take a client's lock.
 */
#include "platform/midi/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/AppIdentity.h"
#include "platform/midi/JackConsumerPort.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/JackProducerPort.h"
#include "platform/midi/JackServerWatch.h"
#include "platform/midi/SynthBackend.h"

JackMidiBackend::JackMidiBackend() { JackProbe::QuietLibrary(); }

// The watch is taken out under the lock but quit outside it, because Watch needs fClientsLock to
// finish its round. The roster client is closed after that.
JackMidiBackend::~JackMidiBackend() {
  JackServerWatch* watch = nullptr;
  {
    std::lock_guard<std::mutex> clients(fClientsLock);
    watch = fWatch;
    fWatch = nullptr;
  }
  if (watch != nullptr) watch->Quit();
  std::lock_guard<std::mutex> lock(fLock);
  CloseRosterClientLocked();
}

// "Q # 1234 output" and "Q # 1234 input" both give the client name "Q # 1234" and share one
// client. A second output of that name finds the slot taken and gets a new client. fClientsLock is
// held throughout, so Leave cannot delete the chosen client before the part has joined it.
JackClient* JackMidiBackend::Join(const char* endpointName, JackClient::Slot slot,
                                  JackClient::Part* part) {
  const std::string name = JackClient::ClientNameFor(endpointName);
  std::lock_guard<std::mutex> clients(fClientsLock);
  JackClient* client = nullptr;
  for (JackClient* existing : fClients) {
    std::lock_guard<std::recursive_mutex> lock(existing->Lock());
    if (existing->Name() == name && !existing->HasPart(slot)) {
      client = existing;
      break;
    }
  }
  if (client == nullptr) {
    client = new JackClient(this, name);
    fClients.push_back(client);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(client->Lock());
    client->Join(slot, part);
  }
  if (fWatch == nullptr) {
    fWatch = new JackServerWatch(this);
    fWatch->Run();
  }
  return client;
}

void JackMidiBackend::Leave(JackClient* client, JackClient::Slot slot) {
  JackServerWatch* watch = nullptr;
  {
    std::lock_guard<std::mutex> clients(fClientsLock);
    bool empty;
    {
      std::lock_guard<std::recursive_mutex> lock(client->Lock());
      client->Leave(slot);
      // The answer is copied out so that the client's lock is released before the client, which
      // owns that lock, is deleted. fClientsLock stays held, so no part can join in between.
      empty = client->Empty();
    }
    if (empty) {
      fClients.erase(std::remove(fClients.begin(), fClients.end(), client), fClients.end());
      delete client;
    }
    if (fClients.empty()) {
      watch = fWatch;
      fWatch = nullptr;
    }
  }
  // Outside the lock: the watch may be waiting for it.
  if (watch != nullptr) watch->Quit();
}

// The flags gather what all clients report, so several clients losing one server give one message.
// Printing and telling the synthesizer happen after the locks are released.
void JackMidiBackend::Watch() {
  bool wentAway = false, back = false;
  {
    std::lock_guard<std::mutex> clients(fClientsLock);
    for (JackClient* client : fClients) {
      std::lock_guard<std::recursive_mutex> lock(client->Lock());
      switch (client->Revive()) {
        case JackClient::Revival::kWentAway:
          wentAway = true;
          break;
        case JackClient::Revival::kBack:
          back = true;
          break;
        case JackClient::Revival::kReplaced:
          wentAway = back = true;
          break;
        default:
          break;
      }
    }
  }
  if (wentAway) {
    fprintf(stderr, "%s: JACK server gone; playing on without the MIDI port\n",
            AppIdentity::Current().name);
  }
  if (back) {
    fprintf(stderr, "%s: JACK server found; the MIDI port is published again\n",
            AppIdentity::Current().name);
  }
  // The argument is true whenever a server was lost, also when another has already replaced it; it
  // is false for a plain return.
  if (wentAway || back) SynthBackend::Current()->AudioServerChanged(wentAway);
}

// Runs on a JACK thread, so it only sets a flag; the client is dropped later, under fLock, by
// QueryClientLocked or the destructor.
void JackMidiBackend::RosterShutdown(void* data) {
  static_cast<JackMidiBackend*>(data)->fRosterGone.store(true);
}

void JackMidiBackend::CloseRosterClientLocked() {
  // A client whose server has died is left as it is: libjack crashes closing it.
  if (fRosterClient != nullptr && !fRosterGone.load()) jack_client_close(fRosterClient);
  fRosterClient = nullptr;
  // Cleared together with the pointer, so that the next roster client does not start out marked as
  // gone.
  fRosterGone = false;
}

// An open endpoint client with a live server comes first, then the existing roster client, then a
// newly opened one. The result is null when no server runs, and callers use it only while they
// hold fLock.
jack_client_t* JackMidiBackend::QueryClientLocked() {
  for (JackClient* open : fOpen)
    if (jack_client_t* client = open->LiveHandle()) {
      // An endpoint's client will do; the roster's own is no longer needed.
      CloseRosterClientLocked();
      return client;
    }
  // A dead roster client has to be dropped first, or the null test below would keep handing it
  // out.
  if (fRosterClient != nullptr && fRosterGone.load()) CloseRosterClientLocked();
  if (fRosterClient == nullptr) {
    const std::string name =
        std::string(AppIdentity::Current().name) + "-roster-" + std::to_string(getpid());
    jack_status_t status;
    fRosterClient = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (fRosterClient != nullptr) jack_on_shutdown(fRosterClient, RosterShutdown, this);
  }
  return fRosterClient;
}

bool JackMidiBackend::RosterAvailable() {
  std::lock_guard<std::mutex> lock(fLock);
  return QueryClientLocked() != nullptr;
}

bool JackMidiBackend::OwnPortLocked(const char* portName) const {
  for (JackClient* open : fOpen) {
    jack_client_t* client = open->LiveHandle();
    if (client == nullptr) continue;
    // The name the server gave the client (it may have added a number).
    const char* clientName = jack_get_client_name(client);
    const size_t length = strlen(clientName);
    // The colon test keeps a longer name from matching: for client "Q # 12" the port "Q # 123:in"
    // agrees in its first six characters, but the seventh is "3".
    if (strncmp(portName, clientName, length) == 0 && portName[length] == ':') return true;
  }
  return false;
}

// Finds the smallest port id above `after`, whatever order JACK lists the ports in. With ids 9, 4,
// 7 and after 4, it takes 9, skips 4, then replaces 9 by 7. Passing each returned id back in walks
// the list, even if that port has vanished meanwhile. The outputs are written only when a port is
// found.
bool JackMidiBackend::NextPortLocked(int32 after, unsigned long flags, int32* id,
                                     std::string* name) {
  jack_client_t* client = QueryClientLocked();
  if (client == nullptr) return false;
  const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (names == nullptr) return false;
  bool found = false;
  int32 bestId = 0;
  for (size_t i = 0; names[i] != nullptr; i++) {
    jack_port_t* port = jack_port_by_name(client, names[i]);
    // A port may disappear between the listing and this lookup, which then gives null.
    if (port == nullptr || OwnPortLocked(names[i])) continue;
    // The low bits of a port's uuid are its port id: fixed while the port exists.
    int32 portId = int32(jack_port_uuid(port) & 0x7fffffff);
    // The mask above keeps ids from being negative, and zero is never reported, so a walk may
    // begin with after 0.
    if (portId <= after || portId == 0) continue;
    if (!found || portId < bestId) {
      found = true;
      bestId = portId;
      *id = portId;
      *name = names[i];
    }
  }
  jack_free(names);
  return found;
}

bool JackMidiBackend::NextConsumer(int32 after, MidiConsumerInfo* consumer) {
  if (consumer == nullptr) return false;
  std::lock_guard<std::mutex> lock(fLock);
  return NextPortLocked(after, JackPortIsInput, &consumer->id, &consumer->name);
}

bool JackMidiBackend::NextProducer(int32 after, MidiProducerInfo* producer) {
  if (producer == nullptr) return false;
  std::lock_guard<std::mutex> lock(fLock);
  return NextPortLocked(after, JackPortIsOutput, &producer->id, &producer->name);
}

std::unique_ptr<MidiProducerPort> JackMidiBackend::CreateProducer(const char* name) {
  return std::make_unique<JackProducerPort>(this, name);
}

std::unique_ptr<MidiConsumerPort> JackMidiBackend::CreateConsumer(const char* name,
                                                                  MidiInputQueue* queue) {
  return std::make_unique<JackConsumerPort>(this, name, queue);
}

// Runs under the client's lock and then takes fLock, which fixes the order of these two locks.
void JackMidiBackend::ClientOpened(JackClient* client) {
  std::lock_guard<std::mutex> lock(fLock);
  fOpen.push_back(client);
}

void JackMidiBackend::ClientClosed(JackClient* client) {
  std::lock_guard<std::mutex> lock(fLock);
  fOpen.erase(std::remove(fOpen.begin(), fOpen.end(), client), fOpen.end());
}

void JackMidiBackend::ProducerOpened(JackProducerPort* producer) {
  std::lock_guard<std::mutex> lock(fLock);
  fProducers.push_back(producer);
}

// The final counts are added under the same lock that removes the producer, so a total read at any
// moment counts its events once: from the live producer before, from the closed sums after.
void JackMidiBackend::ProducerClosed(JackProducerPort* producer, uint64 lost, uint64 late) {
  std::lock_guard<std::mutex> lock(fLock);
  fProducers.erase(std::remove(fProducers.begin(), fProducers.end(), producer), fProducers.end());
  fClosedLost += lost;
  fClosedLate += late;
}

// Closed producers' sum plus the current count of each open one.
uint64 JackMidiBackend::TotalLost() const {
  std::lock_guard<std::mutex> lock(fLock);
  uint64 total = fClosedLost;
  for (JackProducerPort* producer : fProducers) total += producer->Lost();
  return total;
}

uint64 JackMidiBackend::TotalLate() const {
  std::lock_guard<std::mutex> lock(fLock);
  uint64 total = fClosedLate;
  for (JackProducerPort* producer : fProducers) total += producer->Late();
  return total;
}
