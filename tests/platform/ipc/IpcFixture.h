#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/app/Message.h"
#include "harness/ChildProcess.h"

// Gives each test a private per-user directory (through XDG_RUNTIME_DIR, which the copies
// it starts inherit) and starts copies of the test driver in it.
class IpcFixture : public ::testing::Test {
protected:
  static constexpr const char* kSignature = "application/x-vnd.orlo-ipc-test";
  static constexpr const char* kOtherSignature = "application/x-vnd.orlo-ipc-other";
  // The data directory the test and its copies are told: their per-user directory is
  // $XDG_RUNTIME_DIR/orlo.
  static constexpr const char* kDataDirectory = "orlo";

  void SetUp() override;
  void TearDown() override;

  // Starts the driver in `mode` and waits until it listens.
  bool StartCopy(ChildProcess* child, const char* signature, const char* mode);
  bool StartDriver(ChildProcess* child, const std::vector<std::string>& arguments);

  std::string SignatureDirectory(const char* signature = kSignature) const;
  std::string SocketPath(pid_t team, const char* signature = kSignature) const;
  // A connected socket to a copy, or -1.
  int RawConnect(pid_t team) const;

  static std::vector<char> TestPacket(int32 seq);
  // Reads "test <first>" .. "test <last>" from a receiving copy, in order.
  static void ExpectSequence(ChildProcess* child, int32 first, int32 last);

  std::string fRoot;  // the stand-in for XDG_RUNTIME_DIR
  std::string fBase;  // fRoot + "/orlo"
};
