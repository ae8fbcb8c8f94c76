#include "platform/midi/JackProducerPort.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>
#include <jack/uuid.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/MidiBackend.h"

namespace {

void SleepMicroseconds(long us) {
  timespec span{0, us * 1000};
  nanosleep(&span, nullptr);
}

}  // namespace

JackProducerPort::JackProducerPort(JackMidiBackend* backend, const char* name)
    : fBackend(backend), fName(name != nullptr ? name : "") {
  fClient = fBackend->Join(fName.c_str(), JackClient::kOutput, this);
}

JackProducerPort::~JackProducerPort() {
  {
    std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
    fWanted = false;
    fClient->Withdraw(this);
  }
  // The watch no longer sees this port once this returns.
  fBackend->Leave(fClient, JackClient::kOutput);
}

status_t JackProducerPort::Register(const BMessage& properties) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fProperties = properties;
  fWanted = true;
  return fClient->Publish(this);
}

status_t JackProducerPort::Attach() {
  jack_client_t* client = fClient->Handle();
  if (client == nullptr) return ECONNREFUSED;
  jack_port_t* port = jack_port_register(client, PortNameFor(fName.c_str()).c_str(),
                                         JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (port == nullptr) return EADDRINUSE;
  const int32 rate = int32(jack_get_sample_rate(client));
  fRate = rate;
  fLatencyFrames = LatencyFor(jack_get_buffer_size(client), rate);
  // No callback runs now: events sent while no server ran are dropped, not played late.
  Record stale;
  uint64 dropped = 0;
  while (fRing.Peek(&stale)) {
    fRing.Pop();
    dropped++;
  }
  while (fTimedRing.Peek(&stale)) {
    fTimedRing.Pop();
    dropped++;
  }
  fTaken.fetch_add(dropped, std::memory_order_release);
  fPort = port;
  fClient->Start(JackClient::kOutput, this);
  JackClient::PublishMetadata(client, fPort, fName, fProperties);
  fLive = true;
  fBackend->ProducerOpened(this);
  RestoreConnections();
  return 0;
}

void JackProducerPort::Unregister() {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fWanted = false;
  fChosen.clear();
  fPending.clear();
  fClient->Withdraw(this);
}

void JackProducerPort::Detach() {
  fLive = false;
  if (fPort == nullptr) return;
  jack_client_t* client = fClient->Handle();
  const bool gone = fClient->ServerGone();
  if (!gone) Drain();
  fBackend->ProducerClosed(this, Lost(), Late());
  // The timebase role ends with the port (a dead server's client is not called).
  fTransport.Release(gone ? nullptr : client);
  if (!gone) {
    // JACK keeps properties after their port has gone and reuses ids: remove them first.
    jack_remove_properties(client, jack_port_uuid(fPort));
    // No one reads the port once the callback no longer writes it.
    jack_port_disconnect(client, fPort);
  }
  fClient->Stop(JackClient::kOutput);
  if (!gone) jack_port_unregister(client, fPort);
  fPort = nullptr;
  fLatencyFrames = 0;
}

void JackProducerPort::Maintain() {
  if (!fPending.empty()) RestoreConnections();
}

void JackProducerPort::RestoreConnections() {
  jack_client_t* client = fClient->Handle();
  std::vector<std::string> missing;
  for (const std::string& name : fChosen) {
    jack_port_t* target = jack_port_by_name(client, name.c_str());
    if (target == nullptr) {
      missing.push_back(name);
      continue;
    }
    jack_connect(client, jack_port_name(fPort), name.c_str());
  }
  fPending = missing;
}

void JackProducerPort::Drain() {
  // The last event sent is due one latency from now; JACK runs on the audio clock, so this
  // waits in real time whatever the process's time source.
  const double rate = double(fClient->Rate());
  const double period = double(fClient->Period()) * 1e6 / rate;
  const double latency = double(fLatencyFrames.load()) * 1e6 / rate;
  const double giveUp = MonotonicClock::PreciseNow() + latency + 4 * period + 20000;
  const uint64 queued = fQueued.load(std::memory_order_acquire);
  while (fTaken.load(std::memory_order_acquire) < queued && !fClient->ServerGone()) {
    if (MonotonicClock::PreciseNow() > giveUp) return;
    SleepMicroseconds(500);
  }
  // The readers of the port take this period's events in the same cycle or the next.
  const uint64 periods = fPeriods.load(std::memory_order_acquire);
  while (fPeriods.load(std::memory_order_acquire) < periods + 2 && !fClient->ServerGone()) {
    if (MonotonicClock::PreciseNow() > giveUp) return;
    SleepMicroseconds(500);
  }
}

void JackProducerPort::PropertiesChanged(const BMessage& properties) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fProperties = properties;
  if (fPort != nullptr && !fClient->ServerGone())
    JackClient::PublishMetadata(fClient->Handle(), fPort, fName, fProperties);
}

status_t JackProducerPort::Connect(const MidiConsumerInfo& consumer) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  // A server that started after the endpoint was made is joined now.
  if (fPort == nullptr || fClient->ServerGone()) {
    status_t status = Register(fProperties);
    if (status != 0) return status;
  }
  jack_client_t* client = fClient->Handle();
  jack_port_t* target = jack_port_by_name(client, consumer.name.c_str());
  if (target == nullptr) return ENODEV;
  if (!(jack_port_flags(target) & JackPortIsInput) ||
      strcmp(jack_port_type(target), JACK_DEFAULT_MIDI_TYPE) != 0)
    return EPROTOTYPE;
  int result = jack_connect(client, jack_port_name(fPort), consumer.name.c_str());
  if (result != 0 && result != EEXIST) return ECONNREFUSED;
  if (std::find(fChosen.begin(), fChosen.end(), consumer.name) == fChosen.end())
    fChosen.push_back(consumer.name);
  return 0;
}

void JackProducerPort::Disconnect(const MidiConsumerInfo& consumer) {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fChosen.erase(std::remove(fChosen.begin(), fChosen.end(), consumer.name), fChosen.end());
  fPending.erase(std::remove(fPending.begin(), fPending.end(), consumer.name), fPending.end());
  if (fPort == nullptr || fClient->ServerGone()) return;
  jack_disconnect(fClient->Handle(), jack_port_name(fPort), consumer.name.c_str());
}

void JackProducerPort::Send(const MidiEvent& event) {
  if (!fLive.load(std::memory_order_acquire)) return;
  if (event.channel < 1 || event.channel > 16 || event.data1 > 127 || event.data2 > 127) return;
  Record record;
  const uint8 channel = uint8(event.channel - 1);
  record.size = 3;
  switch (event.kind) {
    case MidiEvent::kNoteOn:
      record.bytes[0] = uint8(0x90 | channel);
      break;
    case MidiEvent::kNoteOff:
      record.bytes[0] = uint8(0x80 | channel);
      break;
    case MidiEvent::kPitchBend:
      record.bytes[0] = uint8(0xe0 | channel);
      break;
    case MidiEvent::kProgramChange:
      record.bytes[0] = uint8(0xc0 | channel);
      record.size = 2;
      break;
    default:
      return;
  }
  record.bytes[1] = event.data1;
  record.bytes[2] = event.data2;
  record.when = event.when;
  if (fRing.Push(record)) fQueued.fetch_add(1, std::memory_order_release);
}

void JackProducerPort::SendAt(const uint8* bytes, uint8 size, bigtime_t when) {
  if (!fLive.load(std::memory_order_acquire)) return;
  if (bytes == nullptr || size < 1 || size > 3) return;
  Record record;
  record.size = size;
  for (uint8 i = 0; i < 3; i++) record.bytes[i] = i < size ? bytes[i] : 0;
  record.when = when;
  if (fTimedRing.Push(record)) fQueued.fetch_add(1, std::memory_order_release);
}

status_t JackProducerPort::LeadTransport() {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  if (fPort == nullptr || fClient->ServerGone()) return ENODEV;
  return fTransport.Lead(fClient->Handle());
}

void JackProducerPort::ReleaseTransport() {
  std::lock_guard<std::recursive_mutex> lock(fClient->Lock());
  fTransport.Release(fClient->ServerGone() ? nullptr : fClient->Handle());
}

void JackProducerPort::ServerGone() { fLive.store(false); }

int32 JackProducerPort::LatencyFor(jack_nframes_t period, int32 rate) {
  return int32(period) + int32(std::lround(double(kLatencyMargin) * rate / 1e6));
}

void JackProducerPort::BufferSizeChanged(jack_nframes_t frames) {
  const int32 latency = LatencyFor(frames, fRate);
  int32 current = fLatencyFrames.load();
  while (latency > current && !fLatencyFrames.compare_exchange_weak(current, latency)) {
  }
}

void JackProducerPort::Process(const JackClient::Cycle& cycle) {
  const jack_nframes_t frames = cycle.frames;
  void* buffer = jack_port_get_buffer(fPort, frames);
  jack_midi_clear_buffer(buffer);
  MediaTimeSource* media = cycle.media;
  const int32 base = cycle.base;
  const bool exact = cycle.exact;
  const int64 latency = fLatencyFrames.load(std::memory_order_relaxed);

  // The transport's moments are media time too: frame 0 of this stream stands for media
  // time 0 while its frames are media time.
  const double zero =
      exact ? 0.0 : double(media->MediaTimeOf(bigtime_t(cycle.clock->FrameZeroTime())));
  fTransport.Process(cycle.client, frames, cycle.frame, zero, int32(latency));

  // Both rings hold their events in the order of their moments; the earlier goes first,
  // and at one frame the timed event does.
  int64 last = 0;
  uint64 taken = 0;
  // A moment's frame: exact while this stream's frames are media time, else through the
  // system time onto this stream's own frames.
  auto frameOf = [&](bigtime_t when) {
    return exact ? MediaTimeSource::FrameAt(when, cycle.rate)
                 : cycle.clock->FrameOf(double(media->SystemTimeOf(when, base)));
  };
  Record plain, timed;
  for (;;) {
    const bool hasPlain = fRing.Peek(&plain);
    const bool hasTimed = fTimedRing.Peek(&timed);
    if (!hasPlain && !hasTimed) break;
    const int64 plainOffset = hasPlain ? frameOf(plain.when) + latency - cycle.frame : 0;
    const int64 timedOffset = hasTimed ? frameOf(timed.when) + latency - cycle.frame : 0;
    const bool takeTimed = hasTimed && (!hasPlain || timedOffset <= plainOffset);
    const Record& record = takeTimed ? timed : plain;
    int64 offset = takeTimed ? timedOffset : plainOffset;
    if (offset >= int64(frames)) {
      // Belongs to a later period, unless it lies further ahead than anything sent "at
      // once" can: a moment of a media time base that has since been replaced.
      if (offset < int64(frames) + cycle.rate) break;
      offset = 0;
      fLate.fetch_add(1, std::memory_order_relaxed);
    }
    if (offset < 0) {
      offset = 0;
      fLate.fetch_add(1, std::memory_order_relaxed);
    }
    if (offset < last) offset = last;  // events leave in order
    if (jack_midi_event_write(buffer, jack_nframes_t(offset), record.bytes, record.size) != 0)
      fLost.fetch_add(1, std::memory_order_relaxed);
    last = offset;
    if (takeTimed)
      fTimedRing.Pop();
    else
      fRing.Pop();
    taken++;
  }
  fTaken.fetch_add(taken, std::memory_order_release);
  fPeriods.fetch_add(1, std::memory_order_release);
}
