/*
 * Builds the private directory for a test, starts driver processes in it and talks to them by pipe
 * or raw socket. SetUp has to come first, since the path helpers build on fBase and a driver
 * inherits the environment at fork. StartCopy goes through StartDriver and then reads the first
 * line, leaving later ones for ExpectSequence.
 */
#include "tests/platform/ipc/IpcFixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/app/SocketTransport.h"
#include "platform/kernel/AppIdentity.h"

void IpcFixture::SetUp() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/orlo-ipc-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fRoot = pattern;
  fBase = fRoot + "/orlo";
  setenv("XDG_RUNTIME_DIR", fRoot.c_str(), 1);
  AppIdentity::Tell(AppIdentity{kSignature, "ipc_tests", kDataDirectory});
}

void IpcFixture::TearDown() {
  unsetenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  std::filesystem::remove_all(fRoot, ignored);
}

bool IpcFixture::StartDriver(ChildProcess* child, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {IPC_DRIVER};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return child->Start(all);
}

bool IpcFixture::StartCopy(ChildProcess* child, const char* signature, const char* mode) {
  if (!StartDriver(child, {signature, mode})) return false;
  std::string line;
  if (!child->ReadLine(&line)) return false;
  // exec keeps the process id, so the id the driver reports must equal the one fork returned.
  return line == "ready " + std::to_string(child->Pid());
}

std::string IpcFixture::SignatureDirectory(const char* signature) const {
  return fBase + "/" + SocketTransport::DirectoryName(signature);
}

std::string IpcFixture::SocketPath(pid_t team, const char* signature) const {
  return SignatureDirectory(signature) + "/" + std::to_string(team) + ".sock";
}

int IpcFixture::RawConnect(pid_t team) const {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = SocketPath(team);
  // The struct was zeroed and the last byte is left alone, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // SOCK_SEQPACKET keeps message boundaries: one send arrives as one packet.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Carries the same code and field as the driver's own send mode, so a receiving copy prints "test
// 5" for seq 5.
std::vector<char> IpcFixture::TestPacket(int32 seq) {
  BMessage message(FourCC("test"));
  message.AddInt32("seq", seq);
  std::vector<char> packet;
  message.Flatten(packet);
  return packet;
}

// A failed ASSERT returns from this helper only; the calling test runs on unless it checks for the
// failure.
void IpcFixture::ExpectSequence(ChildProcess* child, int32 first, int32 last) {
  for (int32 seq = first; seq <= last; seq++) {
    std::string line;
    ASSERT_TRUE(child->ReadLine(&line)) << "nothing arrived after seq " << seq - 1;
    ASSERT_EQ(line, "test " + std::to_string(seq));
  }
}
