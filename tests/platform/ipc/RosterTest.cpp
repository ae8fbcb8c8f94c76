/*
 * Exercises a pointer list by itself, then the roster's listing of running copies, with a child
 * process as the second copy. The roster case installs a transport before its application object
 * exists and removes it after that object has gone. The roster fills the same kind of list, with
 * process ids in the slots in place of addresses.
 */
#include "platform/app/Roster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/app/Application.h"
#include "platform/app/List.h"
#include "platform/app/SocketTransport.h"
#include "tests/platform/ipc/IpcFixture.h"

TEST(IpcList, KeepsOrderAndRefusesOutOfRangeIndices) {
  int a, b, c;
  BList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.ItemAt(0), nullptr);
  // A bare 0 could also mean a null pointer, so the cast selects removal by index, which returns
  // the item.
  EXPECT_EQ(list.RemoveItem(int32(0)), nullptr);
  EXPECT_TRUE(list.AddItem(&a));
  EXPECT_TRUE(list.AddItem(&c));
  EXPECT_TRUE(list.AddItem(&b, 1));
  // With three items, index 4 would leave a gap. Both refusals must leave the count at 3.
  EXPECT_FALSE(list.AddItem(&b, 4));
  EXPECT_FALSE(list.AddItem(&b, -1));
  ASSERT_EQ(list.CountItems(), 3);
  EXPECT_EQ(list.ItemAt(0), &a);
  EXPECT_EQ(list.ItemAt(1), &b);
  EXPECT_EQ(list.ItemAt(2), &c);
  EXPECT_EQ(list.ItemAt(3), nullptr);
  EXPECT_EQ(list.ItemAt(-1), nullptr);
  EXPECT_EQ(list.RemoveItem(int32(1)), &b);
  EXPECT_FALSE(list.RemoveItem(&b));
  EXPECT_TRUE(list.RemoveItem(&a));
  EXPECT_EQ(list.ItemAt(0), &c);
  list.MakeEmpty();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.CountItems(), 0);
}

using IpcRoster = IpcFixture;

TEST_F(IpcRoster, ListsThisCopyAndTheOthersByProcessId) {
  SocketTransport transport;
  RemoteTransport::Install(&transport);
  ChildProcess other;
  ASSERT_TRUE(StartCopy(&other, kSignature, "receive"));
  {
    BApplication app(AppIdentity{kSignature, "ipc_tests", kDataDirectory});
    ASSERT_TRUE(std::filesystem::exists(SocketPath(getpid())));

    BList teams;
    ASSERT_EQ(be_roster->GetAppList(kSignature, &teams), B_OK);
    ASSERT_EQ(teams.CountItems(), 2);
    team_id first = (team_id)(addr_t)teams.ItemAt(0);
    team_id second = (team_id)(addr_t)teams.ItemAt(1);
    EXPECT_LT(first, second);
    // Either process may have the lower id, so the expected order is worked out here.
    EXPECT_EQ(std::min(getpid(), other.Pid()), first);
    EXPECT_EQ(std::max(getpid(), other.Pid()), second);

    BList none;
    ASSERT_EQ(be_roster->GetAppList(kOtherSignature, &none), B_OK);
    EXPECT_TRUE(none.IsEmpty());
  }
  // Once the application has gone, so has its socket.
  EXPECT_FALSE(std::filesystem::exists(SocketPath(getpid())));
  RemoteTransport::Install(nullptr);
}
