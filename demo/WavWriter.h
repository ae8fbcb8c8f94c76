#pragma once
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

// Writes 16-bit stereo PCM WAV files and reads them back.
class WavWriter {
public:
  static status_t Write(const std::string& path, const std::vector<float>& left,
                        const std::vector<float>& right, int32 sampleRate);
  // Reads a file written by Write: the two channels and the sample rate.
  static status_t Read(const std::string& path, std::vector<float>* left,
                       std::vector<float>* right, int32* sampleRate);
};
