#include "platform/midi/AlsaProducerPort.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/AlsaMidiBackend.h"
#include "platform/midi/MidiBackend.h"

namespace {

constexpr const char* kOutputSuffix = " output";
// The sequencer's limit on client and port names, with room for the terminating zero.
constexpr size_t kNameRoom = 63;
// Unregistering waits for scheduled events to leave until this long after the last stamp.
constexpr bigtime_t kLongestWait = 1'000'000;

// The kernel runs the queue on the monotonic clock; moments are monotonic microseconds.
bigtime_t Monotonic() { return MonotonicClock::Now(); }

std::string Sanitised(std::string name) {
  for (char& c : name)
    if (c < ' ') c = '-';
  if (name.empty()) name = AppIdentity::Current().name;
  if (name.size() > kNameRoom) name.resize(kNameRoom);
  return name;
}

// One line on stderr with a single write, so that a report from the note path cannot be
// held up by a lock inside stdio.
void Report(const char* what, int error) {
  char line[160];
  int length = snprintf(line, sizeof(line), "MIDI sequencer %s: %s\n", what, strerror(error));
  if (length > 0) {
    ssize_t ignored = write(STDERR_FILENO, line, size_t(std::min<int>(length, sizeof(line) - 1)));
    (void)ignored;
  }
}

}  // namespace

AlsaProducerPort::AlsaProducerPort(AlsaMidiBackend* backend, const char* name)
    : fBackend(backend), fName(name != nullptr ? name : "") {}

AlsaProducerPort::~AlsaProducerPort() { Close(); }

std::string AlsaProducerPort::ClientNameFor(const char* endpointName) {
  std::string name = endpointName != nullptr ? endpointName : "";
  size_t suffix = strlen(kOutputSuffix);
  if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kOutputSuffix) == 0)
    name.resize(name.size() - suffix);
  return Sanitised(name);
}

std::string AlsaProducerPort::PortNameFor(const char* endpointName) {
  return Sanitised(endpointName != nullptr ? endpointName : "");
}

status_t AlsaProducerPort::Register(const BMessage& properties) {
  fProperties = properties;
  if (fSeq != nullptr && fGone.load()) Close();
  if (fSeq != nullptr) return 0;

  snd_seq_t* seq = nullptr;
  int result = AlsaMidiBackend::OpenClient(&seq, SND_SEQ_OPEN_OUTPUT);
  if (result < 0) return -result;
  snd_seq_set_client_name(seq, ClientNameFor(fName.c_str()).c_str());
  snd_seq_set_client_pool_output(seq, kOutputPool);
  int port = snd_seq_create_simple_port(
      seq, PortNameFor(fName.c_str()).c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  const std::string queueName = std::string(AppIdentity::Current().name) + " notes";
  int queue = port < 0 ? port : snd_seq_alloc_named_queue(seq, queueName.c_str());
  if (port < 0 || queue < 0) {
    snd_seq_close(seq);
    return -(port < 0 ? port : queue);
  }
  snd_seq_start_queue(seq, queue, nullptr);
  snd_seq_drain_output(seq);

  // Ties queue time to system time: the queue's real time read between two clock readings.
  snd_seq_queue_status_t* status;
  snd_seq_queue_status_alloca(&status);
  const bigtime_t before = Monotonic();
  result = snd_seq_get_queue_status(seq, queue, status);
  const bigtime_t after = Monotonic();
  if (result < 0) {
    snd_seq_close(seq);
    return -result;
  }
  const snd_seq_real_time_t* queueTime = snd_seq_queue_status_get_real_time(status);
  fQueueZero = (before + after) / 2 - (bigtime_t(queueTime->tv_sec) * 1'000'000 +
                                       bigtime_t(queueTime->tv_nsec) / 1000);

  fSeq = seq;
  fClientId = snd_seq_client_id(seq);
  fPortId = port;
  fQueue = queue;
  fLastStamp = 0;
  fLastEventStamp = 0;
  fGone = false;
  fBackend->ProducerOpened(this);
  return 0;
}

void AlsaProducerPort::Unregister() { Close(); }

void AlsaProducerPort::WaitForScheduled() {
  // Closing the client would drop the events its queue still holds: note-offs among them.
  // The kernel frees an event's cell of the client's pool once it has left, so a pool with
  // every cell free holds nothing more. The wait ends a while after the last stamp at most.
  snd_seq_client_pool_t* pool;
  snd_seq_client_pool_alloca(&pool);
  const bigtime_t deadline = std::max(fLastStamp.load(), Monotonic()) + kLongestWait;
  while (snd_seq_get_client_pool(fSeq, pool) >= 0 &&
         snd_seq_client_pool_get_output_free(pool) < snd_seq_client_pool_get_output_pool(pool) &&
         Monotonic() < deadline) {
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
}

void AlsaProducerPort::Close() {
  if (fSeq == nullptr) return;
  if (!fGone.load()) WaitForScheduled();
  fBackend->ProducerClosed(this);
  snd_seq_close(fSeq);
  fSeq = nullptr;
  fClientId = fPortId = fQueue = -1;
}

void AlsaProducerPort::PropertiesChanged(const BMessage& properties) {
  // The sequencer publishes nothing beyond names.
  fProperties = properties;
}

status_t AlsaProducerPort::Connect(const MidiConsumerInfo& consumer) {
  // A sequencer that came back after the endpoint was made (or lost) is joined now.
  if (fSeq == nullptr || fGone.load()) {
    status_t status = Register(fProperties);
    if (status != 0) return status;
  }
  int client, port;
  if (!fBackend->Locate(consumer, &client, &port)) return ENODEV;
  int result = snd_seq_connect_to(fSeq, fPortId, client, port);
  if (result == 0 || result == -EBUSY) return 0;
  return -result;
}

void AlsaProducerPort::Disconnect(const MidiConsumerInfo& consumer) {
  if (fSeq == nullptr || fGone.load()) return;
  int client, port;
  if (fBackend->Locate(consumer, &client, &port))
    snd_seq_disconnect_to(fSeq, fPortId, client, port);
}

void AlsaProducerPort::Send(const MidiEvent& event) {
  if (fSeq == nullptr || fGone.load(std::memory_order_relaxed)) return;
  if (event.channel < 1 || event.channel > 16 || event.data1 > 127 || event.data2 > 127) return;
  const uint8 channel = uint8(event.channel - 1);
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  switch (event.kind) {
    case MidiEvent::kNoteOn:
      snd_seq_ev_set_noteon(&ev, channel, event.data1, event.data2);
      break;
    case MidiEvent::kNoteOff:
      snd_seq_ev_set_noteoff(&ev, channel, event.data1, event.data2);
      break;
    case MidiEvent::kPitchBend:
      snd_seq_ev_set_pitchbend(&ev, channel, ((event.data2 << 7) | event.data1) - 8192);
      break;
    case MidiEvent::kProgramChange:
      snd_seq_ev_set_pgmchange(&ev, channel, event.data1);
      break;
    default:
      return;
  }
  // Stamps never go back, so these events leave in the order they were sent even when
  // their moments do not (two senders, or a moment given before the last one).
  const bigtime_t stamp =
      std::max(event.when + kLatency, fLastEventStamp.load(std::memory_order_relaxed));
  fLastEventStamp.store(stamp, std::memory_order_relaxed);
  Schedule(&ev, stamp);
}

void AlsaProducerPort::SendAt(const uint8* bytes, uint8 size, bigtime_t when) {
  if (fSeq == nullptr || fGone.load(std::memory_order_relaxed)) return;
  if (bytes == nullptr || size < 1 || size > 3) return;
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  switch (bytes[0]) {
    case 0xf8: ev.type = SND_SEQ_EVENT_CLOCK; break;
    case 0xfa: ev.type = SND_SEQ_EVENT_START; break;
    case 0xfb: ev.type = SND_SEQ_EVENT_CONTINUE; break;
    case 0xfc: ev.type = SND_SEQ_EVENT_STOP; break;
    case 0xfe: ev.type = SND_SEQ_EVENT_SENSING; break;
    case 0xff: ev.type = SND_SEQ_EVENT_RESET; break;
    case 0xf2:  // song position, in sixteenths
      if (size != 3 || bytes[1] > 127 || bytes[2] > 127) return;
      ev.type = SND_SEQ_EVENT_SONGPOS;
      ev.data.control.value = bytes[1] | (bytes[2] << 7);
      break;
    default:
      return;  // nothing else is sent this way
  }
  // At an equal moment these go out before the other events.
  snd_seq_ev_set_priority(&ev, 1);
  Schedule(&ev, when + kLatency);
}

void AlsaProducerPort::Schedule(snd_seq_event_t* ev, bigtime_t stamp) {
  snd_seq_ev_set_source(ev, fPortId);
  snd_seq_ev_set_subs(ev);
  if (stamp < Monotonic()) fLate.fetch_add(1, std::memory_order_relaxed);
  const bigtime_t queueTime = std::max<bigtime_t>(stamp - fQueueZero, 0);
  snd_seq_real_time_t when;
  when.tv_sec = unsigned(queueTime / 1'000'000);
  when.tv_nsec = unsigned(queueTime % 1'000'000) * 1000;
  snd_seq_ev_schedule_real(ev, fQueue, 0, &when);

  int result = snd_seq_event_output_direct(fSeq, ev);
  if (result >= 0) {
    bigtime_t last = fLastStamp.load(std::memory_order_relaxed);
    while (stamp > last && !fLastStamp.compare_exchange_weak(last, stamp)) {
    }
    return;
  }
  fLost.fetch_add(1, std::memory_order_relaxed);
  // A full pool drops the event; anything else means the sequencer itself has gone.
  if (result != -EAGAIN && result != -ENOMEM && !fGone.exchange(true)) Report("gone", -result);
}
