// Writes a few flattened messages of the kinds the instrument sends into a directory,
// as the starting corpus for the Unflatten fuzzer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app/Message.h"

// Exits with 2 on wrong usage and 1 when a message can't be flattened; seeds written before that
// stay in the directory.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ipc_fuzz_seeds <directory>\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  std::vector<BMessage> seeds;
  // The smallest seed: a code without fields.
  seeds.emplace_back(FourCC("str2"));
  BMessage clock(FourCC("eclk"));
  clock.AddInt32("data", 32);
  clock.AddInt32("tick", 7);
  seeds.push_back(clock);
  BMessage step(FourCC("non0"));
  step.AddInt16("No.", 15);
  step.AddInt16("CH", 3);
  step.AddInt64("when", -1);
  seeds.push_back(step);
  BMessage text(FourCC("mout"));
  text.AddString("name", "Q # 312 output");
  // The bytes include a zero, so the length has to come from sizeof rather than from a terminator.
  const unsigned char icon[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  text.AddData("icon", B_RAW_TYPE, icon, sizeof(icon));
  seeds.push_back(text);
  BMessage full(FourCC("full"));
  // Fills the message up to its field limit; the index appended to the name keeps the fields
  // distinct.
  for (int i = 0; i < BMessage::kMaxFields; i++) {
    full.AddInt32(("field_with_a_long_nm" + std::to_string(i)).c_str(), i);
  }
  seeds.push_back(full);

  for (size_t i = 0; i < seeds.size(); i++) {
    std::vector<char> packet;
    if (seeds[i].Flatten(packet) != B_OK) return 1;
    // Files are named by position, seed0 to seed4, so a second run overwrites them.
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(i), std::ios::binary);
    out.write(packet.data(), std::streamsize(packet.size()));
  }
  return 0;
}
