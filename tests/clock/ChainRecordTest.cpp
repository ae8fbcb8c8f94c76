/*
 * Feeds marked messages to chain records and checks the verdict on each: new, seen, refused or,
 * for a start, begun already. A record remembers the chains it took, so the calls in a test build
 * on one another, and the rows of a table hold in their given order only. The time is an argument,
 * which lets the tests step it by hand without sleeping. The last test joins several records into
 * a ring and carries messages between them through a queue.
 */
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <set>
#include <vector>

#include "clock/TChainRecord.h"

namespace {

constexpr team_id kSelf = 100;
constexpr bigtime_t kNow = 5'000'000;

// The first three are what a message claims, while sender is the process that delivered it.
// Keeping them apart lets a row make the two disagree.
struct Mark {
  int32 origin, serial, hops;
  team_id sender;
};

// For tests that look at the verdict alone: the mark is always present, and the chain filled in is
// dropped.
TChainRecord::Verdict Take(TChainRecord& record, const Mark& mark, bigtime_t now = kNow) {
  TChainRecord::Chain chain;
  return record.Take(true, mark.origin, mark.serial, mark.hops, mark.sender, now, &chain);
}

TEST(ChainRecord, ChainsBegunHereCarryRandomSerialsAndNoHops) {
  TChainRecord record(kSelf, 1);
  std::set<int32> serials;
  for (int i = 0; i < 1000; i++) {
    TChainRecord::Chain chain = record.Begin();
    EXPECT_EQ(chain.origin, kSelf);
    EXPECT_EQ(chain.hops, 0);
    EXPECT_NE(chain.serial, 0);
    serials.insert(chain.serial);
  }
  EXPECT_EQ(serials.size(), 1000u);
  // Another seed, another sequence: a copy restarted under the same pid does not repeat it.
  TChainRecord restarted(kSelf, 2);
  EXPECT_EQ(serials.count(restarted.Begin().serial), 0u);

  TChainRecord::Chain chain;
  // With false the zeros are not read as a mark, which would be refused for having no origin. The
  // sender, 555, does not become the origin either.
  EXPECT_EQ(record.Take(false, 0, 0, 0, 555, kNow, &chain), TChainRecord::kNew);
  EXPECT_EQ(chain.origin, kSelf);  // an unmarked message begins a chain here
}

TEST(ChainRecord, JudgesEachMarkOnItsOwn) {
  struct Row {
    const char* name;
    Mark mark;
    TChainRecord::Verdict verdict;
  };
  // The second row is seen despite new hops and sender, so origin and serial alone identify a
  // chain. Serial 13 is refused and then taken as new, so a refused mark must not be remembered.
  // The row begun here is seen although this record never handed out a serial: its own origin is
  // enough.
  const Row rows[] = {
      {"first hop from its origin", {7, 11, 0, 7}, TChainRecord::kNew},
      {"the same chain again", {7, 11, 3, 9}, TChainRecord::kSeen},
      {"another serial of that origin", {7, 12, 0, 7}, TChainRecord::kNew},
      {"a lower serial", {7, 3, 0, 7}, TChainRecord::kNew},
      {"first hop claimed by another process", {7, 13, 0, 8}, TChainRecord::kRefused},
      {"passed on by another copy", {7, 13, 1, 8}, TChainRecord::kNew},
      {"posted within this process", {7, 14, 0, 0}, TChainRecord::kNew},
      {"begun here", {kSelf, 1, 2, 8}, TChainRecord::kSeen},
      {"last hop allowed", {7, 15, TChainRecord::kMaxHops - 1, 8}, TChainRecord::kNew},
      {"past the hop limit", {7, 16, TChainRecord::kMaxHops, 8}, TChainRecord::kRefused},
      {"negative hops", {7, 17, -1, 8}, TChainRecord::kRefused},
      {"no serial", {7, 0, 1, 8}, TChainRecord::kRefused},
      {"no origin", {0, 5, 1, 8}, TChainRecord::kRefused},
      {"negative origin", {-7, 5, 1, 8}, TChainRecord::kRefused},
  };
  TChainRecord record(kSelf, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Take(record, row.mark), row.verdict);
  }
}

// Were only the highest serial of each origin kept, INT_MAX from process 9 would make every later
// chain of origin 7 look handled.
TEST(ChainRecord, NoSerialAPeerSendsMakesLaterChainsLookHandled) {
  TChainRecord genuine(7, 42);
  TChainRecord record(kSelf, 1);
  // Serials spread over the whole number circle, the top of the range among them.
  for (int32 serial : {INT_MAX, INT_MIN, INT_MIN / 3, INT_MAX / 3, 1, -1})
    EXPECT_EQ(Take(record, {7, serial, 1, 9}), TChainRecord::kNew);
  for (int i = 0; i < 200; i++) {
    TChainRecord::Chain chain = genuine.Begin();
    EXPECT_EQ(Take(record, {chain.origin, chain.serial, 0, 7}, kNow + i), TChainRecord::kNew);
  }
}

// Copies in Repeat linked in a ring or chain each begin their next run on their own, and the
// neighbour's start for that same moment then arrives: it is begun already.
TEST(ChainRecord, AStartForTheMomentOfTheRunInProgressIsBegunAlready) {
  constexpr bigtime_t kRun = 7'000'000;
  struct Row {
    const char* name;
    void (*before)(TChainRecord&);  // null: nothing
    Mark mark;
    // False passes a null moment, so the moment in that row is not used.
    bool named;
    bigtime_t moment;
    TChainRecord::Verdict verdict;
  };
  // A run begun by one row stays in progress for the rows after it. Seen and refused come before
  // begun: chain 7, 2 is begun once and then seen, though its moment still matches. The match is
  // exact, as one microsecond less already gives new.
  const Row rows[] = {
      {"no run yet", nullptr, {7, 1, 1, 9}, true, kRun, TChainRecord::kNew},
      {"a new chain for the run's moment",
       [](TChainRecord& r) { r.RunBegins(kRun); }, {7, 2, 1, 9}, true, kRun,
       TChainRecord::kBegun},
      {"that chain again", nullptr, {7, 2, 1, 9}, true, kRun, TChainRecord::kSeen},
      {"first hop from another origin", nullptr, {8, 1, 0, 8}, true, kRun, TChainRecord::kBegun},
      {"a moment a tick later", nullptr, {7, 3, 1, 9}, true, kRun + 10'000, TChainRecord::kNew},
      {"a moment a microsecond earlier", nullptr, {7, 4, 1, 9}, true, kRun - 1,
       TChainRecord::kNew},
      {"no moment", nullptr, {7, 5, 1, 9}, false, 0, TChainRecord::kNew},
      {"begun here", nullptr, {kSelf, 5, 2, 9}, true, kRun, TChainRecord::kSeen},
      {"not genuine", nullptr, {7, 6, 0, 9}, true, kRun, TChainRecord::kRefused},
      {"after the run ended", [](TChainRecord& r) { r.RunEnded(); }, {7, 7, 1, 9}, true, kRun,
       TChainRecord::kNew},
      {"the next run", [](TChainRecord& r) { r.RunBegins(2 * kRun); }, {7, 8, 1, 9}, true,
       2 * kRun, TChainRecord::kBegun},
  };
  TChainRecord record(kSelf, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.before != nullptr) row.before(record);
    TChainRecord::Chain chain;
    EXPECT_EQ(record.TakeStart(true, row.mark.origin, row.mark.serial, row.mark.hops,
                               row.mark.sender, row.named ? &row.moment : nullptr, kNow, &chain),
              row.verdict);
  }
  // An unmarked start begins a chain here, and is begun already all the same.
  TChainRecord::Chain chain;
  // The last row left the run at this moment in progress, so this check must follow the loop.
  const bigtime_t moment = 2 * kRun;
  EXPECT_EQ(record.TakeStart(false, 0, 0, 0, 9, &moment, kNow, &chain), TChainRecord::kBegun);
}

TEST(ChainRecord, RemembersForAWhileAndTheOldestGoFirst) {
  TChainRecord record(kSelf, 1);
  ASSERT_EQ(Take(record, {7, 1, 1, 9}, kNow), TChainRecord::kNew);
  // Being seen does not renew a chain: if it did, the next call would find it one microsecond old
  // and not new.
  EXPECT_EQ(Take(record, {7, 1, 1, 9}, kNow + TChainRecord::kKeep - 1), TChainRecord::kSeen);
  EXPECT_EQ(Take(record, {7, 1, 1, 9}, kNow + TChainRecord::kKeep), TChainRecord::kNew);

  // More chains than it holds: the first ones are forgotten, the latest remembered.
  const bigtime_t later = kNow + 10 * TChainRecord::kKeep;
  // Ten more than fit, so origins 1001 to 1010 are pushed out and 1011 is the oldest left.
  for (int32 origin = 1; origin <= TChainRecord::kSize + 10; origin++)
    ASSERT_EQ(Take(record, {1000 + origin, 5, 1, 9}, later + origin), TChainRecord::kNew);
  const bigtime_t after = later + TChainRecord::kSize + 20;
  EXPECT_EQ(Take(record, {1000 + TChainRecord::kSize + 10, 5, 1, 9}, after), TChainRecord::kSeen);
  EXPECT_EQ(Take(record, {1000 + 11, 5, 1, 9}, after), TChainRecord::kSeen);
  // Checked last because a new chain is stored, which could push out 1011 before it was looked up.
  EXPECT_EQ(Take(record, {1000 + 1, 5, 1, 9}, after), TChainRecord::kNew);
}

// Rings of copies that pass on every chain they take, flooded with more distinct chains
// than a record holds: every chain ends, after at most kMaxHops passes.
TEST(ChainRecord, AFloodedRingStillEnds) {
  for (int copies : {2, 8}) {
    SCOPED_TRACE(std::to_string(copies) + " copies");
    std::vector<TChainRecord> ring;
    for (int i = 0; i < copies; i++) ring.emplace_back(team_id(1 + i), uint64(i));
    struct InFlight {
      int to;
      TChainRecord::Chain chain;
      team_id sender;
    };
    std::deque<InFlight> flight;
    // The queue is first in, first out, so a chain comes back to a copy after the rest of the
    // flood has passed through it. By then the record has forgotten it, and the hop limit has to
    // end it.
    const int flood = 10 * TChainRecord::kSize;
    // A first hop must come from its origin, so the sender equals it. Origins from 5000 up match
    // no copy's id, or that copy would call the chain its own.
    for (int i = 0; i < flood; i++) flight.push_back({0, {5000 + i, 1, 0}, 5000 + i});
    long passes = 0;
    bigtime_t now = kNow;
    // The cap turns an endless ring into a failure below, as the queue is then not empty.
    while (!flight.empty() && passes < 10'000'000) {
      InFlight message = flight.front();
      flight.pop_front();
      TChainRecord::Chain taken;
      TChainRecord& copy = ring[size_t(message.to)];
      if (copy.Take(true, message.chain.origin, message.chain.serial, message.chain.hops,
                    message.sender, now++, &taken) != TChainRecord::kNew)
        continue;
      // Without this the hops would stay at 0 and never reach the limit. Taken with hops 0 to
      // kMaxHops - 1, a chain makes at most kMaxHops passes.
      taken.hops++;
      passes++;
      flight.push_back({(message.to + 1) % copies, taken, team_id(1 + message.to)});
    }
    EXPECT_TRUE(flight.empty());
    EXPECT_LE(passes, long(flood) * TChainRecord::kMaxHops);
  }
}

}  // namespace
