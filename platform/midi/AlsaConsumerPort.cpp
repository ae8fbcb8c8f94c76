/*
 * Turns the events that reach an ALSA sequencer port into bytes for a MidiInputQueue. Register
 * builds the client, its port, a stamping queue and a decoder, and makes the reader last; Close
 * takes them down starting with the reader. ReadAll drains the client under fLock and gives each
 * event to Handle, which feeds the input queue or passes port announcements to Announced. Connect
 * and Disconnect edit fKept, the list of names by which Announced decides whether to connect a
 * port again.
 */
#include "platform/midi/AlsaConsumerPort.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/AlsaMidiBackend.h"
#include "platform/midi/AlsaSequencerReader.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiInputQueue.h"

namespace {

constexpr const char* kInputSuffix = " input";
// The sequencer's limit on client and port names, with room for the terminating zero.
constexpr size_t kNameRoom = 63;

std::string Sanitised(std::string name) {
  for (char& c : name)
    if (c < ' ') c = '-';
  // Tested before the cut below, so that the application's name is held to the limit too.
  if (name.empty()) name = AppIdentity::Current().name;
  if (name.size() > kNameRoom) name.resize(kNameRoom);
  return name;
}

}  // namespace

AlsaConsumerPort::AlsaConsumerPort(AlsaMidiBackend* backend, const char* name,
                                   MidiInputQueue* queue)
    : fBackend(backend), fName(name != nullptr ? name : ""), fQueue(queue) {}

AlsaConsumerPort::~AlsaConsumerPort() { Close(); }

std::string AlsaConsumerPort::ClientNameFor(const char* endpointName) {
  std::string name = endpointName != nullptr ? endpointName : "";
  const size_t suffix = strlen(kInputSuffix);
  // The strict comparison keeps a name that is nothing but the suffix from becoming empty: "Piano
  // input" (11 characters) is cut to "Piano", while " input" (6) stays whole.
  if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kInputSuffix) == 0)
    name.resize(name.size() - suffix);
  return Sanitised(name);
}

std::string AlsaConsumerPort::PortNameFor(const char* endpointName) {
  return Sanitised(endpointName != nullptr ? endpointName : "");
}

status_t AlsaConsumerPort::Register(const BMessage& properties) {
  fProperties = properties;
  // A registered port only takes the new properties; its client and connections stay as they are.
  if (fSeq != nullptr) return 0;

  snd_seq_t* seq = nullptr;
  // Duplex, because the client reads events and also writes the command that starts its queue.
  int result = AlsaMidiBackend::OpenClient(&seq, SND_SEQ_OPEN_DUPLEX);
  if (result < 0) return -result;
  snd_seq_set_client_name(seq, ClientNameFor(fName.c_str()).c_str());
  const std::string queueName = std::string(AppIdentity::Current().name) + " input";
  const int queue = snd_seq_alloc_named_queue(seq, queueName.c_str());
  // The port stamps each event with the queue's real time as it arrives.
  snd_seq_port_info_t* info;
  snd_seq_port_info_alloca(&info);
  snd_seq_port_info_set_name(info, PortNameFor(fName.c_str()).c_str());
  snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
  snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  snd_seq_port_info_set_timestamping(info, 1);
  snd_seq_port_info_set_timestamp_real(info, 1);
  snd_seq_port_info_set_timestamp_queue(info, queue < 0 ? 0 : queue);
  // A queue that could not be had skips the port and shares its failure path, so the 0 put in its
  // place above never reaches the sequencer.
  result = queue < 0 ? queue : snd_seq_create_port(seq, info);
  if (result < 0) {
    snd_seq_close(seq);
    return -result;
  }
  const int port = snd_seq_port_info_get_port(info);
  // A port of no one else's concern hears the sequencer's announcements (ports started).
  const int announce = snd_seq_create_simple_port(
      seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
      SND_SEQ_PORT_TYPE_APPLICATION);
  // Failure here is tolerated: notes still arrive, only the connecting again of ports that restart
  // is lost.
  if (announce >= 0)
    snd_seq_connect_from(seq, announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  // The start command is only buffered until the drain sends it; without the drain the queue would
  // stand still and the clock reading below would tie nothing.
  snd_seq_start_queue(seq, queue, nullptr);
  snd_seq_drain_output(seq);

  // Ties queue time to system time: the queue's real time read between two clock readings.
  snd_seq_queue_status_t* status;
  snd_seq_queue_status_alloca(&status);
  const bigtime_t before = MonotonicClock::Now();
  result = snd_seq_get_queue_status(seq, queue, status);
  const bigtime_t after = MonotonicClock::Now();
  snd_midi_event_t* decoder = nullptr;
  // Tried only if the status was read, so one check covers both failures, and in neither is there
  // a decoder to free.
  if (result >= 0) result = snd_midi_event_new(32, &decoder);
  if (result < 0) {
    snd_seq_close(seq);
    return -result;
  }
  // Every message decoded with its status byte: the parser needs no running status here.
  snd_midi_event_no_status(decoder, 1);
  const snd_seq_real_time_t* queueTime = snd_seq_queue_status_get_real_time(status);
  // The midpoint halves the uncertainty of the query. With readings of 5,000,100 and 5,000,140 and
  // a queue time of 20,000 ns, zero lies at 5,000,120 - 20 = 5,000,100.
  fQueueZero = (before + after) / 2 - (bigtime_t(queueTime->tv_sec) * 1'000'000 +
                                       bigtime_t(queueTime->tv_nsec) / 1000);

  std::vector<int> fds;
  const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
  std::vector<pollfd> descriptors(size_t(count > 0 ? count : 0));
  if (count > 0) snd_seq_poll_descriptors(seq, descriptors.data(), unsigned(count), POLLIN);
  for (const pollfd& descriptor : descriptors) fds.push_back(descriptor.fd);

  fQueue->ResetParser();
  fSeq = seq;
  fDecoder = decoder;
  fClientId = snd_seq_client_id(seq);
  fPortId = port;
  fAnnouncePort = announce;
  fQueueId = queue;
  fGone = false;
  // After fClientId is set, since the backend recognises this process's clients by ClientId().
  fBackend->ConsumerOpened(this);
  // Made last: ReadAll runs on the reader's looper and needs the client, the decoder, the ids and
  // fQueueZero in place.
  fReader = new AlsaSequencerReader(this, fds);
  return 0;
}

void AlsaConsumerPort::Unregister() { Close(); }

// Does nothing when the port is not registered, so the destructor may follow Unregister.
void AlsaConsumerPort::Close() {
  if (fSeq == nullptr) return;
  // The reader ends before the client it reads goes.
  fReader->Quit();
  fReader = nullptr;
  fBackend->ConsumerClosed(this);
  // Taken only after the reader has ended: ReadAll needs this lock, so holding it while ending the
  // reader could leave each waiting for the other.
  std::lock_guard<std::mutex> lock(fLock);
  snd_midi_event_free(fDecoder);
  snd_seq_close(fSeq);
  fDecoder = nullptr;
  fSeq = nullptr;
  fClientId = fPortId = fAnnouncePort = fQueueId = -1;
  fKept.clear();
}

void AlsaConsumerPort::PropertiesChanged(const BMessage& properties) {
  // The sequencer publishes nothing beyond names.
  fProperties = properties;
}

status_t AlsaConsumerPort::Connect(const MidiProducerInfo& producer) {
  if (fSeq == nullptr) {
    status_t status = Register(fProperties);
    if (status != 0) return status;
  }
  int client, port;
  // Looked up before fLock is taken, so a slow roster query doesn't hold up the reading looper.
  const bool found = fBackend->Locate(producer, &client, &port);
  std::lock_guard<std::mutex> lock(fLock);
  // Kept once, and even when the port is absent: the call then returns ENODEV, but Announced
  // connects the port when it appears.
  if (std::find(fKept.begin(), fKept.end(), producer.name) == fKept.end())
    fKept.push_back(producer.name);
  if (!found) return ENODEV;
  const int result = snd_seq_connect_from(fSeq, fPortId, client, port);
  // -EBUSY means that the subscription already exists, which is what the caller asked for.
  if (result == 0 || result == -EBUSY) return 0;
  return -result;
}

void AlsaConsumerPort::Disconnect(const MidiProducerInfo& producer) {
  if (fSeq == nullptr) return;
  int client, port;
  const bool found = fBackend->Locate(producer, &client, &port);
  std::lock_guard<std::mutex> lock(fLock);
  // Forgotten even if the port is absent now, or Announced would connect it when it returned.
  fKept.erase(std::remove(fKept.begin(), fKept.end(), producer.name), fKept.end());
  if (found) snd_seq_disconnect_from(fSeq, fPortId, client, port);
}

void AlsaConsumerPort::ReadAll() {
  std::lock_guard<std::mutex> lock(fLock);
  if (fSeq == nullptr || fGone) return;
  int result;
  snd_seq_event_t* ev = nullptr;
  // The client is non-blocking, so -EAGAIN ends the loop once everything is read; -ENOSPC reports
  // an overrun and reading goes on after it.
  while ((result = snd_seq_event_input(fSeq, &ev)) >= 0 || result == -ENOSPC) {
    if (result == -ENOSPC) {
      // The kernel's buffer for this client overran: what it dropped is not known.
      fQueue->CountOverrun();
      continue;
    }
    Handle(ev);
  }
  // One wake for the whole batch, after its last event has been fed.
  fQueue->Wake();
  if (result != -EAGAIN) {
    fGone = true;
    fprintf(stderr, "%s: MIDI sequencer input gone: %s\n", AppIdentity::Current().name,
            strerror(-result));
  }
}

// Called by ReadAll with fLock held, which also covers the decoder and fKept here and in
// Announced.
void AlsaConsumerPort::Handle(snd_seq_event_t* ev) {
  // The event's port is an unsigned byte, so it never equals the -1 or negative error held when
  // there is no announcement port.
  if (ev->dest.port == fAnnouncePort) {
    Announced(ev);
    return;
  }
  // The sequencer's own notices (subscriptions made and ended) carry no music.
  if (ev->source.client == SND_SEQ_CLIENT_SYSTEM) return;
  // Stands only for events without a real-time stamp. Otherwise, with fQueueZero at 5,000,100, a
  // stamp of 2 s and 500,000 ns gives 5,000,100 + 2,000,000 + 500 = 7,000,600.
  bigtime_t arrived = MonotonicClock::Now();
  if ((ev->flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL)
    arrived = fQueueZero + bigtime_t(ev->time.time.tv_sec) * 1'000'000 +
              bigtime_t(ev->time.time.tv_nsec) / 1000;
  MediaTimeSource* media = MediaTimeSource::Current();
  const bigtime_t when = media->MediaTimeOf(arrived);
  const int32 base = media->Base();
  if (ev->type == SND_SEQ_EVENT_SYSEX) {
    // As it came, in however many pieces: the parser joins them.
    fQueue->Feed(static_cast<const uint8*>(ev->data.ext.ptr), ev->data.ext.len, -1, when, base);
    return;
  }
  uint8 bytes[16];
  const long size = snd_midi_event_decode(fDecoder, bytes, sizeof bytes, ev);
  if (size <= 0) return;  // not a MIDI message
  fQueue->Feed(bytes, size_t(size), -1, when, base);
  // Not done for SysEx above, where one event may hold only a piece of a message.
  fQueue->EndOfEvent();
}

void AlsaConsumerPort::Announced(const snd_seq_event_t* ev) {
  if (ev->type != SND_SEQ_EVENT_PORT_START && ev->type != SND_SEQ_EVENT_PORT_CHANGE) return;
  // Spares the roster query when there is no name to match.
  if (fKept.empty()) return;
  const int client = ev->data.addr.client, port = ev->data.addr.port;
  // Empty for this process's own ports and for those not offered for reading, so neither is
  // connected here.
  const std::string name = fBackend->ReadableName(client, port);
  if (name.empty() || std::find(fKept.begin(), fKept.end(), name) == fKept.end()) return;
  // The result is of no concern: a change announced for a port still connected just yields -EBUSY.
  snd_seq_connect_from(fSeq, fPortId, client, port);
}
