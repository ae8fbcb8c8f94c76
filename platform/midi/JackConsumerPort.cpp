/*
 * Registers a JACK MIDI input port for one consumer, keeps it connected to a remembered list of
 * outputs, and passes incoming events to a MidiInputQueue. Register and Unregister only set the
 * wish and call the client, which calls back Attach and Detach when the session allows. Port
 * notices travel from JACK's thread through fRegistered to Maintain, which makes the connections.
 * The public calls take the client's lock themselves; the overridden part methods rely on their
 * caller holding it, apart from Process and PortRegistered, which run without it.
 */
#include "platform/midi/JackConsumerPort.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>
#include <jack/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiInputQueue.h"

// Joining makes the part known to the client at once, but fWanted is still false, so no port is
// registered before Register or Connect asks for one.
JackConsumerPort::JackConsumerPort(JackMidiBackend* backend, const char* name,
                                   MidiInputQueue* queue)
    : fBackend(backend), fName(name != nullptr ? name : ""), fQueue(queue) {
  fClient = fBackend->Join(fName.c_str(), JackClient::kInput, this);
}

// The lock must be released before Leave: the backend takes its own list lock before a client's,
// and Leave may delete the client together with this very lock.
JackConsumerPort::~JackConsumerPort() {
  {
    std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
    fWanted = false;
    fClient->Withdraw(this);
  }
  fBackend->Leave(fClient, JackClient::kInput);
}

status_t JackConsumerPort::Register(const BMessage& properties) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fProperties = properties;
  fWanted = true;
  return fClient->Publish(this);
}

void JackConsumerPort::Unregister() {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fWanted = false;
  fKept.clear();
  fClient->Withdraw(this);
}

// The order matters: the parser is reset, old notices are dropped and fPort is set before Start,
// because from then on the process callback reads fPort and feeds the queue. Kept outputs are
// connected last, since that needs the finished port.
status_t JackConsumerPort::Attach() {
  jack_client_t* client = fClient->Handle();
  if (client == nullptr) return ECONNREFUSED;
  jack_port_t* port = jack_port_register(client, JackClient::PortNameFor(fName.c_str()).c_str(),
                                         JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (port == nullptr) return EADDRINUSE;
  // What a source left half sent on the server that went is not the start of anything.
  fQueue->ResetParser();
  jack_port_id_t stale;
  while (fRegistered.Peek(&stale)) fRegistered.Pop();
  fPort = port;
  fClient->Start(JackClient::kInput, this);
  JackClient::PublishMetadata(client, fPort, fName, fProperties);
  ConnectKept();
  return 0;
}

// Stop returns only when no callback runs this part, so the port is unregistered and fPort cleared
// after it. With a dead server the JACK calls are left out, but Stop still runs. Without a port
// this does nothing.
void JackConsumerPort::Detach() {
  if (fPort == nullptr) return;
  jack_client_t* client = fClient->Handle();
  const bool gone = fClient->ServerGone();
  if (!gone) jack_remove_properties(client, jack_port_uuid(fPort));
  fClient->Stop(JackClient::kInput);
  if (!gone) jack_port_unregister(client, fPort);
  fPort = nullptr;
}

void JackConsumerPort::PropertiesChanged(const BMessage& properties) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fProperties = properties;
  if (fPort != nullptr && !fClient->ServerGone())
    JackClient::PublishMetadata(fClient->Handle(), fPort, fName, fProperties);
}

// The name is remembered before anything can fail, so after ENODEV or a missing server the
// connection is made once the output appears. Only a port of the wrong kind takes the name back
// out, and only if this call added it.
status_t JackConsumerPort::Connect(const MidiProducerInfo& producer) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  const bool kept = std::find(fKept.begin(), fKept.end(), producer.name) != fKept.end();
  if (!kept) fKept.push_back(producer.name);
  // A server that started after the endpoint was made is joined now; without one, the name
  // waits for a server.
  if (fPort == nullptr || fClient->ServerGone()) {
    status_t status = Register(fProperties);
    if (status != 0) return status;
  }
  jack_client_t* client = fClient->Handle();
  jack_port_t* source = jack_port_by_name(client, producer.name.c_str());
  if (source != nullptr && (!(jack_port_flags(source) & JackPortIsOutput) ||
                            strcmp(jack_port_type(source), JACK_DEFAULT_MIDI_TYPE) != 0)) {
    if (!kept) fKept.pop_back();
    return EPROTOTYPE;
  }
  if (source == nullptr) return ENODEV;
  // Registering above may already have connected this name through ConnectKept, so EEXIST counts
  // as success.
  int result = jack_connect(client, producer.name.c_str(), jack_port_name(fPort));
  if (result != 0 && result != EEXIST) return ECONNREFUSED;
  return 0;
}

void JackConsumerPort::Disconnect(const MidiProducerInfo& producer) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  // Forgotten even when no live port exists; otherwise the next Attach would connect the output
  // again.
  fKept.erase(std::remove(fKept.begin(), fKept.end(), producer.name), fKept.end());
  if (fPort == nullptr || fClient->ServerGone()) return;
  jack_disconnect(fClient->Handle(), producer.name.c_str(), jack_port_name(fPort));
}

void JackConsumerPort::ConnectKept(const std::string& name) {
  jack_client_t* client = fClient->Handle();
  jack_port_t* source = jack_port_by_name(client, name.c_str());
  if (source == nullptr || !(jack_port_flags(source) & JackPortIsOutput)) return;
  if (jack_port_connected_to(fPort, name.c_str())) return;
  jack_connect(client, name.c_str(), jack_port_name(fPort));
}

void JackConsumerPort::ConnectKept() {
  for (const std::string& name : fKept) ConnectKept(name);
}

void JackConsumerPort::PortRegistered(jack_port_id_t port) {
  // JACK's notice thread: it may not call the server, so the watch connects.
  fRegistered.Push(port);
}

// With nothing kept, the notices are still drained so that old ids do not fill the ring. Otherwise
// each id is turned into a name and connected if that name is kept.
void JackConsumerPort::Maintain() {
  if (fKept.empty()) {
    jack_port_id_t id;
    while (fRegistered.Peek(&id)) fRegistered.Pop();
    return;
  }
  jack_client_t* client = fClient->Handle();
  jack_port_id_t id;
  while (fRegistered.Peek(&id)) {
    fRegistered.Pop();
    // By now the id may name another port, or none: the name is what counts.
    jack_port_t* port = jack_port_by_id(client, id);
    if (port == nullptr) continue;
    const char* name = jack_port_name(port);
    if (std::find(fKept.begin(), fKept.end(), name) != fKept.end()) ConnectKept(name);
  }
  // Notices that did not fit: every kept output is looked for, once.
  if (fRegistered.Lost() != fRegisteredLost) {
    // Stored before the search, so a notice dropped while the search runs changes the count again
    // and brings another search on the next watch.
    fRegisteredLost = fRegistered.Lost();
    ConnectKept();
  }
}

// Offsets count from the period's start: with cycle.frame 48000, an event at time 17 gets frame
// 48017. An event that cannot be read is skipped, and the looper is woken once after the whole
// period, not per event.
void JackConsumerPort::Process(const JackClient::Cycle& cycle) {
  void* buffer = jack_port_get_buffer(fPort, cycle.frames);
  const uint32 count = jack_midi_get_event_count(buffer);
  for (uint32 i = 0; i < count; i++) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    const int64 frame = cycle.frame + int64(event.time);
    fQueue->Feed(event.buffer, event.size, frame, cycle.MomentOf(frame), cycle.base);
    fQueue->EndOfEvent();
  }
  if (count > 0) fQueue->Wake();
}
