/*
 * Follows an ELF file from its header to the section table, then to the table of section names,
 * and last to the first section whose name matches. Each range is checked with InFile before it is
 * read, because the later steps use offsets taken from the earlier ones.
 */
#include "platform/storage/ElfSectionReader.h"

#include <elf.h>

#include <cstring>

#include "platform/storage/File.h"

namespace {

bool InFile(uint64 offset, uint64 length, off_t fileSize) {
  // The subtraction runs only when offset is within the file, so it cannot wrap. In a 100-byte
  // file, offset 90 with length 20 fails because only 10 bytes remain.
  return offset <= uint64(fileSize) && length <= uint64(fileSize) - offset;
}

}  // namespace

status_t ElfSectionReader::Read(const BFile& file, const char* sectionName,
                                std::vector<uint8>* contents) {
  if (sectionName == nullptr || contents == nullptr) return B_BAD_VALUE;
  off_t fileSize = 0;
  if (file.GetSize(&fileSize) != B_OK) return B_ERROR;

  Elf64_Ehdr header;
  if (!InFile(0, sizeof(header), fileSize) || file.ReadExactlyAt(0, &header, sizeof(header)) != B_OK)
    return B_BAD_VALUE;
  if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
    return B_BAD_VALUE;
  // e_shnum has 16 bits, so the table is at most 65535 * 64 = 4194240 bytes.
  uint64 tableLength = uint64(header.e_shnum) * sizeof(Elf64_Shdr);
  if (!InFile(header.e_shoff, tableLength, fileSize)) return B_BAD_VALUE;

  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (file.ReadExactlyAt(off_t(header.e_shoff), sections.data(), tableLength) != B_OK)
    return B_BAD_VALUE;

  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_type != SHT_STRTAB || !InFile(names.sh_offset, names.sh_size, fileSize) ||
      names.sh_size > kMaxContents)
    return B_BAD_VALUE;
  // The extra zero byte ends a last name that lacks its own terminator, so strcmp stays inside the
  // buffer.
  std::vector<char> nameTable(names.sh_size + 1, '\0');
  if (file.ReadExactlyAt(off_t(names.sh_offset), nameTable.data(), names.sh_size) != B_OK)
    return B_BAD_VALUE;

  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= names.sh_size) continue;
    if (strcmp(&nameTable[section.sh_name], sectionName) != 0) continue;
    // A SHT_NOBITS section occupies no bytes in the file, so there is nothing to read.
    if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxContents ||
        !InFile(section.sh_offset, section.sh_size, fileSize))
      return B_BAD_VALUE;
    // The caller's vector is left untouched until a matching section has passed its checks.
    contents->resize(section.sh_size);
    return file.ReadExactlyAt(off_t(section.sh_offset), contents->data(), section.sh_size);
  }
  return B_NAME_NOT_FOUND;
}
