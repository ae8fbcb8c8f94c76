/*
 * Hands name and id to BMidiEndpoint; destruction needs nothing more.
 */
#include "platform/midi/MidiProducer.h"

BMidiProducer::BMidiProducer(const char* name, int32 id) : BMidiEndpoint(name, id) {}

BMidiProducer::~BMidiProducer() = default;
