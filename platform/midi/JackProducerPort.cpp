#include "platform/midi/JackProducerPort.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>
#include <jack/uuid.h>
#include <time.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/Base64.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/MidiBackend.h"
#include "platform/storage/PngEncoder.h"
#include "platform/storage/StorageDefs.h"

namespace {

constexpr const char* kOutputSuffix = " output";

// Sessions of clients whose server died: kept for the life of the process (a dying client's
// thread may still read its own), and listed so that they are not taken for leaks. The lock
// guards only the list.
std::mutex& AbandonedLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<void*>& Abandoned() {
  static std::vector<void*>* sessions = new std::vector<void*>;
  return *sessions;
}

void SleepMicroseconds(long us) {
  timespec span{0, us * 1000};
  nanosleep(&span, nullptr);
}

std::string Sanitised(std::string name, size_t maxLength) {
  // ':' separates a client's name from its port's name in JACK.
  for (char& c : name)
    if (c == ':' || c < ' ') c = '-';
  if (name.empty()) name = AppIdentity::Current().name;
  if (name.size() > maxLength) name.resize(maxLength);
  return name;
}

// The PNG form of an icon property, base64-encoded as JACK's metadata asks; "" if absent.
std::string IconValue(const BMessage& properties, const char* field, type_code type, int32 side,
                      int32 scale) {
  const void* data = nullptr;
  ssize_t size = 0;
  if (properties.FindData(field, type, 0, &data, &size) != B_OK || size != side * side) return "";
  std::vector<uint8> png;
  if (PngEncoder::EncodeCmap8(static_cast<const uint8*>(data), side, side, scale, &png) != B_OK)
    return "";
  return Base64::Encode(png.data(), png.size());
}

}  // namespace

JackProducerPort::JackProducerPort(JackMidiBackend* backend, const char* name)
    : fBackend(backend), fName(name != nullptr ? name : "") {
  fBackend->PortCreated(this);
}

JackProducerPort::~JackProducerPort() {
  // The watch no longer sees this port once this returns.
  fBackend->PortDestroyed(this);
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fWanted = false;
  Close();
}

std::string JackProducerPort::ClientNameFor(const char* endpointName) {
  std::string name = endpointName != nullptr ? endpointName : "";
  size_t suffix = strlen(kOutputSuffix);
  if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kOutputSuffix) == 0)
    name.resize(name.size() - suffix);
  return Sanitised(name, size_t(jack_client_name_size()) - 1);
}

std::string JackProducerPort::PortNameFor(const char* endpointName) {
  size_t room = size_t(jack_port_name_size()) - size_t(jack_client_name_size()) - 1;
  return Sanitised(endpointName != nullptr ? endpointName : "", room);
}

status_t JackProducerPort::Register(const BMessage& properties) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fProperties = properties;
  fWanted = true;
  if (fClient != nullptr && fServerGone.load()) Close();
  if (fClient != nullptr) return 0;
  return Open();
}

status_t JackProducerPort::Open() {
  JackProbe::QuietLibrary();
  jack_status_t status;
  jack_client_t* client =
      jack_client_open(ClientNameFor(fName.c_str()).c_str(), JackNoStartServer, &status);
  if (client == nullptr) return ECONNREFUSED;
  jack_port_t* port = jack_port_register(client, PortNameFor(fName.c_str()).c_str(),
                                         JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (port == nullptr) {
    jack_client_close(client);
    return EADDRINUSE;
  }
  const int32 rate = int32(jack_get_sample_rate(client));
  fRate = rate;
  fLatencyFrames = LatencyFor(jack_get_buffer_size(client), rate);
  fServerGone = false;
  fClient = client;
  fPort = port;
  Session* session = new Session;
  session->owner = this;
  session->client = client;
  session->port = port;
  session->rate = rate;
  session->clock = SampleClock(double(rate));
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
  jack_set_process_callback(client, Process, session);
  jack_set_buffer_size_callback(client, BufferSizeChanged, session);
  jack_on_shutdown(client, Shutdown, session);
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    delete session;
    fClient = nullptr;
    fPort = nullptr;
    return ECONNREFUSED;
  }
  fSession = session;
  // A client opened anew holds the transport's starts again, if it was asked to.
  fTransport.Restore(client);
  Publish();
  fLive = true;
  fBackend->ProducerOpened(this);
  RestoreConnections();
  return 0;
}

void JackProducerPort::Unregister() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fWanted = false;
  fChosen.clear();
  fPending.clear();
  Close();
}

void JackProducerPort::Close() {
  fLive = false;
  if (fClient == nullptr) return;
  if (!fServerGone.load()) Drain();
  fBackend->ProducerClosed(this, Lost(), Late());
  // The timebase role ends with the client (a dead server's client is not called).
  fTransport.Release(fServerGone.load() ? nullptr : fClient);
  if (!fServerGone.load()) {
    // JACK keeps properties after their client has gone and reuses ids: remove them first.
    jack_remove_properties(fClient, jack_port_uuid(fPort));
    jack_deactivate(fClient);
    jack_client_close(fClient);
    delete fSession;
  } else if (fSession != nullptr) {
    // A client whose server has died is left as it is: libjack has cleaned it up itself,
    // and closing it crashes. Its thread may not have ended yet: its session stays.
    fSession->active.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(AbandonedLock());
    Abandoned().push_back(fSession);
  }
  MediaTimeSource::Current()->StreamEnded(this);
  fSession = nullptr;
  fClient = nullptr;
  fPort = nullptr;
  fLatencyFrames = 0;
}

JackProducerPort::Revival JackProducerPort::Revive() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fWanted.load()) return Revival::kNothing;
  if (fClient != nullptr && !fServerGone.load()) {
    if (!fPending.empty()) RestoreConnections();
    return Revival::kLive;
  }
  const bool wentAway = fClient != nullptr;
  if (wentAway) Close();
  if (Open() == 0) return wentAway ? Revival::kReplaced : Revival::kBack;
  return wentAway ? Revival::kWentAway : Revival::kAbsent;
}

void JackProducerPort::RestoreConnections() {
  std::vector<std::string> missing;
  for (const std::string& name : fChosen) {
    jack_port_t* target = jack_port_by_name(fClient, name.c_str());
    if (target == nullptr) {
      missing.push_back(name);
      continue;
    }
    jack_connect(fClient, jack_port_name(fPort), name.c_str());
  }
  fPending = missing;
}

void JackProducerPort::Drain() {
  // The last event sent is due one latency from now; JACK runs on the audio clock, so this
  // waits in real time whatever the process's time source.
  const double rate = double(jack_get_sample_rate(fClient));
  const double period = double(jack_get_buffer_size(fClient)) * 1e6 / rate;
  const double latency = double(fLatencyFrames.load()) * 1e6 / rate;
  const double giveUp = MonotonicClock::PreciseNow() + latency + 4 * period + 20000;
  const uint64 queued = fQueued.load(std::memory_order_acquire);
  while (fTaken.load(std::memory_order_acquire) < queued && !fServerGone.load()) {
    if (MonotonicClock::PreciseNow() > giveUp) return;
    SleepMicroseconds(500);
  }
  // The readers of the port take this period's events in the same cycle or the next.
  const uint64 periods = fPeriods.load(std::memory_order_acquire);
  while (fPeriods.load(std::memory_order_acquire) < periods + 2 && !fServerGone.load()) {
    if (MonotonicClock::PreciseNow() > giveUp) return;
    SleepMicroseconds(500);
  }
}

void JackProducerPort::PropertiesChanged(const BMessage& properties) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fProperties = properties;
  if (fClient != nullptr && !fServerGone.load()) Publish();
}

void JackProducerPort::Publish() {
  jack_uuid_t subject = jack_port_uuid(fPort);
  // JACK reuses port ids, and a copy that was killed left its properties behind: whatever
  // the new port's id still carries is not this port's.
  jack_remove_properties(fClient, subject);
  jack_set_property(fClient, subject, JACK_METADATA_PRETTY_NAME, fName.c_str(), "text/plain");
  // JACK's large icons are above 32 pixels, so the 32-pixel icon is shown doubled.
  std::string large = IconValue(fProperties, "be:large_icon", B_LARGE_ICON_TYPE, 32, 2);
  std::string small = IconValue(fProperties, "be:mini_icon", B_MINI_ICON_TYPE, 16, 1);
  if (!large.empty())
    jack_set_property(fClient, subject, JACK_METADATA_ICON_LARGE, large.c_str(), "image/png;base64");
  if (!small.empty())
    jack_set_property(fClient, subject, JACK_METADATA_ICON_SMALL, small.c_str(), "image/png;base64");
}

jack_client_t* JackProducerPort::LiveClient() const {
  // Read under the backend's lock, which Open and Close take after setting and before
  // clearing the client.
  return fServerGone.load() ? nullptr : fClient;
}

status_t JackProducerPort::Connect(const MidiConsumerInfo& consumer) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // A server that started after the endpoint was made is joined now.
  if (fClient == nullptr || fServerGone.load()) {
    status_t status = Register(fProperties);
    if (status != 0) return status;
  }
  jack_port_t* target = jack_port_by_name(fClient, consumer.name.c_str());
  if (target == nullptr) return ENODEV;
  if (!(jack_port_flags(target) & JackPortIsInput) ||
      strcmp(jack_port_type(target), JACK_DEFAULT_MIDI_TYPE) != 0)
    return EPROTOTYPE;
  int result = jack_connect(fClient, jack_port_name(fPort), consumer.name.c_str());
  if (result != 0 && result != EEXIST) return ECONNREFUSED;
  if (std::find(fChosen.begin(), fChosen.end(), consumer.name) == fChosen.end())
    fChosen.push_back(consumer.name);
  return 0;
}

void JackProducerPort::Disconnect(const MidiConsumerInfo& consumer) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fChosen.erase(std::remove(fChosen.begin(), fChosen.end(), consumer.name), fChosen.end());
  fPending.erase(std::remove(fPending.begin(), fPending.end(), consumer.name), fPending.end());
  if (fClient == nullptr || fServerGone.load()) return;
  jack_disconnect(fClient, jack_port_name(fPort), consumer.name.c_str());
}

void JackProducerPort::Send(const MidiEvent& event) {
  if (!fLive.load(std::memory_order_acquire) || fServerGone.load(std::memory_order_relaxed))
    return;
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
  if (!fLive.load(std::memory_order_acquire) || fServerGone.load(std::memory_order_relaxed))
    return;
  if (bytes == nullptr || size < 1 || size > 3) return;
  Record record;
  record.size = size;
  for (uint8 i = 0; i < 3; i++) record.bytes[i] = i < size ? bytes[i] : 0;
  record.when = when;
  if (fTimedRing.Push(record)) fQueued.fetch_add(1, std::memory_order_release);
}

status_t JackProducerPort::LeadTransport() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (fClient == nullptr || fServerGone.load()) return ENODEV;
  return fTransport.Lead(fClient);
}

void JackProducerPort::ReleaseTransport() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fTransport.Release(fServerGone.load() ? nullptr : fClient);
}

void JackProducerPort::HoldTransportStarts(bool hold) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fTransport.HoldStarts(fServerGone.load() ? nullptr : fClient, hold);
}

void JackProducerPort::Shutdown(void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return;
  session->owner->fServerGone.store(true);
  session->owner->fLive.store(false);
  MediaTimeSource::Current()->StreamEnded(session->owner);
}

int32 JackProducerPort::LatencyFor(jack_nframes_t period, int32 rate) {
  return int32(period) + int32(std::lround(double(kLatencyMargin) * rate / 1e6));
}

int JackProducerPort::BufferSizeChanged(jack_nframes_t frames, void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return 0;
  JackProducerPort* self = session->owner;
  const int32 latency = LatencyFor(frames, session->rate);
  int32 current = self->fLatencyFrames.load();
  while (latency > current && !self->fLatencyFrames.compare_exchange_weak(current, latency)) {
  }
  return 0;
}

int JackProducerPort::Process(jack_nframes_t frames, void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return 0;
  JackProducerPort* self = session->owner;
  void* buffer = jack_port_get_buffer(session->port, frames);
  jack_midi_clear_buffer(buffer);

  // This period's first frame and when it started.
  const double now = MonotonicClock::PreciseNow();
  const jack_nframes_t cycleStart = jack_last_frame_time(session->client);
  if (!session->counting) {
    session->frameCount = cycleStart;
    session->counting = true;
  } else {
    session->frameCount += jack_nframes_t(cycleStart - session->lastCycleStart);
  }
  session->lastCycleStart = cycleStart;
  session->clock.PeriodStarts(session->frameCount, now);
  MediaTimeSource* media = MediaTimeSource::Current();
  const bool exact = media->PeriodStarts(self, session->frameCount,
                                         session->clock.TimeOf(session->frameCount),
                                         session->rate);
  const int32 base = media->Base();
  const int64 latency = self->fLatencyFrames.load(std::memory_order_relaxed);

  // The transport's moments are media time too: frame 0 of this stream stands for media
  // time 0 while its frames are media time.
  const double zero =
      exact ? 0.0 : double(media->MediaTimeOf(bigtime_t(session->clock.FrameZeroTime())));
  self->fTransport.Process(session->client, frames, session->frameCount, zero, int32(latency));
  // While the transport is held starting, its position stands still: a note-on placed in
  // such a period was meant for a position it has left (the clock heard of a jump only
  // after placing it), and is dropped. Note-offs and real-time messages go out.
  const bool heldBack = self->fTransport.HeldBack();

  // Both rings hold their events in the order of their moments; the earlier goes first,
  // and at one frame the timed event does.
  int64 last = 0;
  uint64 taken = 0;
  // A moment's frame: exact while this port's frames are media time, else through the
  // system time onto this stream's own frames.
  auto frameOf = [&](bigtime_t when) {
    return exact ? MediaTimeSource::FrameAt(when, session->rate)
                 : session->clock.FrameOf(double(media->SystemTimeOf(when, base)));
  };
  Record plain, timed;
  for (;;) {
    const bool hasPlain = self->fRing.Peek(&plain);
    const bool hasTimed = self->fTimedRing.Peek(&timed);
    if (!hasPlain && !hasTimed) break;
    const int64 plainOffset =
        hasPlain ? frameOf(plain.when) + latency - session->frameCount : 0;
    const int64 timedOffset =
        hasTimed ? frameOf(timed.when) + latency - session->frameCount : 0;
    const bool takeTimed = hasTimed && (!hasPlain || timedOffset <= plainOffset);
    const Record& record = takeTimed ? timed : plain;
    int64 offset = takeTimed ? timedOffset : plainOffset;
    if (offset >= int64(frames)) {
      // Belongs to a later period, unless it lies further ahead than anything sent "at
      // once" can: a moment of a media time base that has since been replaced.
      if (offset < int64(frames) + session->rate) break;
      offset = 0;
      self->fLate.fetch_add(1, std::memory_order_relaxed);
    }
    if (offset < 0) {
      offset = 0;
      self->fLate.fetch_add(1, std::memory_order_relaxed);
    }
    if (offset < last) offset = last;  // events leave in order
    const bool noteOn = (record.bytes[0] & 0xf0) == 0x90 && record.size == 3 && record.bytes[2] > 0;
    if (heldBack && noteOn) {
      self->fHeldBack.fetch_add(1, std::memory_order_relaxed);
    } else if (jack_midi_event_write(buffer, jack_nframes_t(offset), record.bytes, record.size) !=
               0) {
      self->fLost.fetch_add(1, std::memory_order_relaxed);
    }
    last = offset;
    if (takeTimed)
      self->fTimedRing.Pop();
    else
      self->fRing.Pop();
    taken++;
  }
  self->fTaken.fetch_add(taken, std::memory_order_release);
  self->fPeriods.fetch_add(1, std::memory_order_release);
  return 0;
}
