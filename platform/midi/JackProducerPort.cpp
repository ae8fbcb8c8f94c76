#include "platform/midi/JackProducerPort.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>
#include <jack/uuid.h>

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kernel/MediaTimeSource.h"
#include "platform/midi/Base64.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/MidiBackend.h"
#include "platform/storage/PngEncoder.h"
#include "platform/storage/StorageDefs.h"

namespace {

constexpr const char* kOutputSuffix = " output";

double MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

std::string Sanitised(std::string name, size_t maxLength) {
  // ':' separates a client's name from its port's name in JACK.
  for (char& c : name)
    if (c == ':' || c < ' ') c = '-';
  if (name.empty()) name = "orlo";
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
    : fBackend(backend), fName(name != nullptr ? name : "") {}

JackProducerPort::~JackProducerPort() { Close(); }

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
  fProperties = properties;
  if (fClient != nullptr && fServerGone.load()) Close();
  if (fClient != nullptr) return 0;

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
  fRate = int32(jack_get_sample_rate(client));
  fLatencyFrames = LatencyFor(jack_get_buffer_size(client), fRate);
  fClock = SampleClock(double(fRate));
  fCounting = false;
  fServerGone = false;
  fClient = client;
  fPort = port;
  jack_set_process_callback(client, Process, this);
  jack_set_buffer_size_callback(client, BufferSizeChanged, this);
  jack_on_shutdown(client, Shutdown, this);
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    fClient = nullptr;
    fPort = nullptr;
    return ECONNREFUSED;
  }
  Publish();
  fBackend->ProducerOpened(this);
  return 0;
}

void JackProducerPort::Unregister() { Close(); }

void JackProducerPort::Close() {
  if (fClient == nullptr) return;
  fBackend->ProducerClosed(this, Lost(), Late());
  // The timebase role ends with the client (a dead server's client is not called).
  fTransport.Release(fServerGone.load() ? nullptr : fClient);
  if (!fServerGone.load()) {
    // JACK keeps properties after their client has gone and reuses ids: remove them first.
    jack_remove_properties(fClient, jack_port_uuid(fPort));
    jack_deactivate(fClient);
    jack_client_close(fClient);
  }
  MediaTimeSource::Current()->StreamEnded(this);
  // A client whose server has died is left as it is: libjack crashes closing it.
  fClient = nullptr;
  fPort = nullptr;
  fLatencyFrames = 0;
}

void JackProducerPort::PropertiesChanged(const BMessage& properties) {
  fProperties = properties;
  if (fClient != nullptr && !fServerGone.load()) Publish();
}

void JackProducerPort::Publish() {
  jack_uuid_t subject = jack_port_uuid(fPort);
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
  return fServerGone.load() ? nullptr : fClient;
}

std::string JackProducerPort::FullPortName() const {
  return fPort != nullptr ? jack_port_name(fPort) : "";
}

status_t JackProducerPort::Connect(const MidiConsumerInfo& consumer) {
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
  if (result == 0 || result == EEXIST) return 0;
  return ECONNREFUSED;
}

void JackProducerPort::Disconnect(const MidiConsumerInfo& consumer) {
  if (fClient == nullptr || fServerGone.load()) return;
  jack_disconnect(fClient, jack_port_name(fPort), consumer.name.c_str());
}

void JackProducerPort::Send(const MidiEvent& event) {
  if (fClient == nullptr || fServerGone.load(std::memory_order_relaxed)) return;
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
  fRing.Push(record);
}

void JackProducerPort::SendAt(const uint8* bytes, uint8 size, bigtime_t when) {
  if (fClient == nullptr || fServerGone.load(std::memory_order_relaxed)) return;
  if (bytes == nullptr || size < 1 || size > 3) return;
  Record record;
  record.size = size;
  for (uint8 i = 0; i < 3; i++) record.bytes[i] = i < size ? bytes[i] : 0;
  record.when = when;
  fTimedRing.Push(record);
}

status_t JackProducerPort::LeadTransport() {
  if (fClient == nullptr || fServerGone.load()) return ENODEV;
  return fTransport.Lead(fClient);
}

void JackProducerPort::ReleaseTransport() {
  fTransport.Release(fServerGone.load() ? nullptr : fClient);
}

void JackProducerPort::Shutdown(void* data) {
  auto* self = static_cast<JackProducerPort*>(data);
  self->fServerGone.store(true);
  MediaTimeSource::Current()->StreamEnded(self);
}

int32 JackProducerPort::LatencyFor(jack_nframes_t period, int32 rate) {
  return int32(period) + int32(std::lround(double(kLatencyMargin) * rate / 1e6));
}

int JackProducerPort::BufferSizeChanged(jack_nframes_t frames, void* data) {
  auto* self = static_cast<JackProducerPort*>(data);
  const int32 latency = LatencyFor(frames, self->fRate);
  int32 current = self->fLatencyFrames.load();
  while (latency > current && !self->fLatencyFrames.compare_exchange_weak(current, latency)) {
  }
  return 0;
}

int JackProducerPort::Process(jack_nframes_t frames, void* data) {
  auto* self = static_cast<JackProducerPort*>(data);
  void* buffer = jack_port_get_buffer(self->fPort, frames);
  jack_midi_clear_buffer(buffer);

  // This period's first frame and when it started.
  const double now = MonotonicMicroseconds();
  const jack_nframes_t cycleStart = jack_last_frame_time(self->fClient);
  if (!self->fCounting) {
    self->fFrameCount = cycleStart;
    self->fCounting = true;
  } else {
    self->fFrameCount += jack_nframes_t(cycleStart - self->fLastCycleStart);
  }
  self->fLastCycleStart = cycleStart;
  self->fClock.PeriodStarts(self->fFrameCount, now);
  MediaTimeSource* media = MediaTimeSource::Current();
  const bool exact = media->PeriodStarts(self, self->fFrameCount,
                                         self->fClock.TimeOf(self->fFrameCount), self->fRate);
  const int32 base = media->Base();
  const int64 latency = self->fLatencyFrames.load(std::memory_order_relaxed);

  // The transport's moments are media time too: frame 0 of this stream stands for media
  // time 0 while its frames are media time.
  const double zero =
      exact ? 0.0 : double(media->MediaTimeOf(bigtime_t(self->fClock.FrameZeroTime())));
  self->fTransport.Process(self->fClient, frames, self->fFrameCount, zero, int32(latency));

  // Both rings hold their events in the order of their moments; the earlier goes first,
  // and at one frame the timed event does.
  int64 last = 0;
  // A moment's frame: exact while this port's frames are media time, else through the
  // system time onto this stream's own frames.
  auto frameOf = [&](bigtime_t when) {
    return exact ? MediaTimeSource::FrameAt(when, self->fRate)
                 : self->fClock.FrameOf(double(media->SystemTimeOf(when, base)));
  };
  Record plain, timed;
  for (;;) {
    const bool hasPlain = self->fRing.Peek(&plain);
    const bool hasTimed = self->fTimedRing.Peek(&timed);
    if (!hasPlain && !hasTimed) break;
    const int64 plainOffset = hasPlain ? frameOf(plain.when) + latency - self->fFrameCount : 0;
    const int64 timedOffset = hasTimed ? frameOf(timed.when) + latency - self->fFrameCount : 0;
    const bool takeTimed = hasTimed && (!hasPlain || timedOffset <= plainOffset);
    const Record& record = takeTimed ? timed : plain;
    int64 offset = takeTimed ? timedOffset : plainOffset;
    if (offset >= int64(frames)) {
      // Belongs to a later period, unless it lies further ahead than anything sent "at
      // once" can: a moment of a media time base that has since been replaced.
      if (offset < int64(frames) + self->fRate) break;
      offset = 0;
      self->fLate.fetch_add(1, std::memory_order_relaxed);
    }
    if (offset < 0) {
      offset = 0;
      self->fLate.fetch_add(1, std::memory_order_relaxed);
    }
    if (offset < last) offset = last;  // events leave in order
    if (jack_midi_event_write(buffer, jack_nframes_t(offset), record.bytes, record.size) != 0)
      self->fLost.fetch_add(1, std::memory_order_relaxed);
    last = offset;
    if (takeTimed)
      self->fTimedRing.Pop();
    else
      self->fRing.Pop();
  }
  return 0;
}
