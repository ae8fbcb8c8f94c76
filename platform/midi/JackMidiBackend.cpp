#include "platform/midi/JackMidiBackend.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/kernel/AppIdentity.h"
#include "platform/midi/AlsaMidiBackend.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/JackProducerPort.h"
#include "platform/midi/JackServerWatch.h"
#include "platform/midi/SynthBackend.h"

JackMidiBackend::JackMidiBackend() { JackProbe::QuietLibrary(); }

JackMidiBackend::~JackMidiBackend() {
  JackServerWatch* watch = nullptr;
  {
    std::lock_guard<std::mutex> ports(fPortsLock);
    watch = fWatch;
    fWatch = nullptr;
  }
  if (watch != nullptr) watch->Quit();
  std::lock_guard<std::mutex> lock(fLock);
  CloseRosterClientLocked();
}

void JackMidiBackend::PortCreated(JackProducerPort* port) {
  std::lock_guard<std::mutex> ports(fPortsLock);
  fPorts.push_back(port);
  if (fWatch == nullptr) {
    fWatch = new JackServerWatch(this);
    fWatch->Run();
  }
}

void JackMidiBackend::PortDestroyed(JackProducerPort* port) {
  JackServerWatch* watch = nullptr;
  {
    std::lock_guard<std::mutex> ports(fPortsLock);
    fPorts.erase(std::remove(fPorts.begin(), fPorts.end(), port), fPorts.end());
    if (fPorts.empty()) {
      watch = fWatch;
      fWatch = nullptr;
    }
  }
  // Outside the lock: the watch may be waiting for it.
  if (watch != nullptr) watch->Quit();
}

void JackMidiBackend::Watch() {
  bool wentAway = false, back = false;
  {
    std::lock_guard<std::mutex> ports(fPortsLock);
    for (JackProducerPort* port : fPorts) {
      switch (port->Revive()) {
        case JackProducerPort::Revival::kWentAway:
          wentAway = true;
          break;
        case JackProducerPort::Revival::kBack:
          back = true;
          break;
        case JackProducerPort::Revival::kReplaced:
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
  if (wentAway || back) SynthBackend::Current()->AudioServerChanged(wentAway);
}

void JackMidiBackend::NoServerAtStart() {
  // JACK is chosen without a server only when there is no ALSA sequencer either, or when
  // ORLO_MIDI asks for it.
  fprintf(stderr,
          "%s: no MIDI output found (tried %s); rows on midiout play into nothing until a JACK "
          "server starts\n",
          AppIdentity::Current().name, AlsaMidiBackend::SequencerPresent() ? "jack" : "jack, alsa");
}

void JackMidiBackend::RosterShutdown(void* data) {
  static_cast<JackMidiBackend*>(data)->fRosterGone.store(true);
}

void JackMidiBackend::CloseRosterClientLocked() {
  // A client whose server has died is left as it is: libjack crashes closing it.
  if (fRosterClient != nullptr && !fRosterGone.load()) jack_client_close(fRosterClient);
  fRosterClient = nullptr;
  fRosterGone = false;
}

jack_client_t* JackMidiBackend::QueryClientLocked() {
  for (JackProducerPort* producer : fProducers)
    if (jack_client_t* client = producer->LiveClient()) {
      // A producer's client will do; the roster's own is no longer needed.
      CloseRosterClientLocked();
      return client;
    }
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

bool JackMidiBackend::NextConsumer(int32 after, MidiConsumerInfo* consumer) {
  if (consumer == nullptr) return false;
  std::lock_guard<std::mutex> lock(fLock);
  jack_client_t* client = QueryClientLocked();
  if (client == nullptr) return false;
  const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  if (names == nullptr) return false;
  bool found = false;
  int32 bestId = 0;
  for (size_t i = 0; names[i] != nullptr; i++) {
    jack_port_t* port = jack_port_by_name(client, names[i]);
    if (port == nullptr) continue;
    // The low bits of a port's uuid are its port id: fixed while the port exists.
    int32 id = int32(jack_port_uuid(port) & 0x7fffffff);
    if (id <= after || id == 0) continue;
    if (!found || id < bestId) {
      found = true;
      bestId = id;
      consumer->id = id;
      consumer->name = names[i];
    }
  }
  jack_free(names);
  return found;
}

std::unique_ptr<MidiProducerPort> JackMidiBackend::CreateProducer(const char* name) {
  return std::make_unique<JackProducerPort>(this, name);
}

void JackMidiBackend::ProducerOpened(JackProducerPort* producer) {
  std::lock_guard<std::mutex> lock(fLock);
  fProducers.push_back(producer);
}

void JackMidiBackend::ProducerClosed(JackProducerPort* producer, uint64 lost, uint64 late) {
  std::lock_guard<std::mutex> lock(fLock);
  fProducers.erase(std::remove(fProducers.begin(), fProducers.end(), producer), fProducers.end());
  fClosedLost += lost;
  fClosedLate += late;
}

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
