/*
 * Hands name and id to BMidiEndpoint and keeps no state itself.
 */
#include "platform/midi/MidiConsumer.h"

BMidiConsumer::BMidiConsumer(const char* name, int32 id) : BMidiEndpoint(name, id) {}

BMidiConsumer::~BMidiConsumer() = default;
