#pragma once
#include <cstddef>
#include <vector>

#include "platform/kernel/OS.h"

class BFile;

// Finds a named section in a 64-bit little-endian ELF file and reads its contents.
// Every offset and size read from the file is checked against the file's size, so a
// damaged or foreign file gives an error, never a read outside it.
class ElfSectionReader {
public:
  // Largest section contents it reads.
  static constexpr size_t kMaxContents = 1 << 20;

  // B_OK and the contents; B_BAD_VALUE for a file that is not such an ELF file;
  // B_NAME_NOT_FOUND when the section is missing.
  static status_t Read(const BFile& file, const char* sectionName, std::vector<uint8>* contents);
};
