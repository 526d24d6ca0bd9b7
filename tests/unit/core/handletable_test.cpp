#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/handletable.h"

namespace {

class Dummy : public odbcObject {
 public:
  Dummy() : odbcObject(nullptr, nullptr, nullptr, HandleKind::Environment) {}
};

}  // namespace

TEST(HandleTable, ValuesAreIndexShiftedByEightWithTheLowBit0x80) {
  HandleTable table;
  Dummy a, b, c;
  EXPECT_EQ(table.allocHandleSlot(&a), 0x80u);
  EXPECT_EQ(table.allocHandleSlot(&b), 0x180u);
  EXPECT_EQ(table.allocHandleSlot(&c), 0x280u);
  EXPECT_EQ(table.liveHandleCount(), 3u);
}

TEST(HandleTable, GrowsBy33WhenOnlyTheTailIsLeft) {
  HandleTable table;
  std::vector<Dummy> objects(40);
  for (int i = 0; i < 32; ++i) table.allocHandleSlot(&objects[i]);
  EXPECT_EQ(table.size(), 33u);
  EXPECT_EQ(table.allocHandleSlot(&objects[32]), 0x2080u);  // index 32
  EXPECT_EQ(table.size(), 66u);
}

TEST(HandleTable, ReleasedSlotsComeBackFirstInFirstOut) {
  HandleTable table;
  std::vector<Dummy> objects(40);
  std::vector<uint64_t> h;
  for (int i = 0; i < 5; ++i) h.push_back(table.allocHandleSlot(&objects[i]));
  table.releaseHandleSlot(h[1]);
  EXPECT_EQ(table.liveHandleCount(), 4u);
  // The slots that were free before the release are used first.
  for (int i = 5; i < 32; ++i) EXPECT_NE(table.allocHandleSlot(&objects[i]), h[1]);
  EXPECT_EQ(table.allocHandleSlot(&objects[32]), 0x2080u);  // the last slot before the release
  // Only the released slot is left: the table grows, then hands it out.
  EXPECT_EQ(table.allocHandleSlot(&objects[33]), h[1]);
  EXPECT_EQ(table.size(), 66u);
}

TEST(HandleTable, LookupsOfValuesThatAreNotLiveAnswerTheInvalidObject) {
  HandleTable table;
  Dummy a, b;
  table.allocHandleSlot(&a);
  uint64_t hb = table.allocHandleSlot(&b);
  int32_t result = 0;
  EXPECT_EQ(table.findHandle(hb, &result).object, &b);
  EXPECT_EQ(result, 0);
  // The low byte is not examined.
  EXPECT_EQ(table.findHandle(hb & ~uint64_t{0xFF}, &result).object, &b);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(table.findHandle(0x7FFF80, &result).object, &invalidHandleObject());
  EXPECT_EQ(result, -2);
  table.releaseHandleSlot(hb);
  result = 0;
  EXPECT_EQ(table.findHandle(hb, &result).object, &invalidHandleObject());
  EXPECT_EQ(result, -2);
  // Releasing twice gives nothing back twice.
  table.releaseHandleSlot(hb);
  EXPECT_EQ(table.liveHandleCount(), 1u);
}

TEST(CriticalSection, AWaiterLeavesItFullyAndTakesItBackAtItsDepth) {
  CriticalSection s;
  EXPECT_EQ(s.leaveFully(), 0u);  // not held: nothing to leave
  s.enter();
  s.enter();
  s.enter();
  EXPECT_TRUE(s.heldByCaller());
  uint32_t depth = s.leaveFully();
  EXPECT_EQ(depth, 3u);
  EXPECT_FALSE(s.heldByCaller());
  bool entered = false;
  std::thread other([&] {
    entered = s.tryEnter();
    if (entered) {
      EXPECT_TRUE(s.heldByCaller());
      s.leave();
    }
  });
  other.join();
  EXPECT_TRUE(entered);
  s.enterAgain(depth);
  for (uint32_t i = 0; i < depth; ++i) {
    EXPECT_TRUE(s.heldByCaller());
    s.leave();
  }
  EXPECT_FALSE(s.heldByCaller());
}

TEST(ObjectReferences, ARefusedReferenceOnceTheCountIsZero) {
  Dummy d;
  EXPECT_TRUE(d.tryAddRef());
  EXPECT_EQ(d.refCount(), 2u);
  d.release();
  d.release();
  EXPECT_FALSE(d.tryAddRef());
  EXPECT_EQ(d.refCount(), 0u);
}

TEST(CriticalSection, TheOwnerReentersThroughTryEnterAndOthersWaitForItsLastLeave) {
  CriticalSection s;
  auto otherEnters = [&] {
    bool entered = false;
    std::thread other([&] {
      entered = s.tryEnter();
      if (entered) s.leave();
    });
    other.join();
    return entered;
  };
  s.enter();
  EXPECT_TRUE(s.tryEnter());  // the owner only counts the entry
  EXPECT_FALSE(otherEnters());
  s.leave();
  EXPECT_TRUE(s.heldByCaller());
  EXPECT_FALSE(otherEnters());
  s.leave();
  EXPECT_FALSE(s.heldByCaller());
  EXPECT_TRUE(otherEnters());
}

// Lookups run while another thread registers objects (growing the table, so
// that its slots move) and releases them: a lookup finds every handle that
// stays live, refuses it as a handle of another kind, refuses a value past
// every slot, and never reads a slot while it changes (the sanitizer trees
// see to the last).
TEST(HandleTable, LookupsWhileTheSlotsChangeFindTheLiveHandlesOnly) {
  HandleTable table;
  std::vector<Dummy> stable(8);
  std::vector<uint64_t> stableHandles;
  for (Dummy& d : stable) stableHandles.push_back(table.allocHandleSlot(&d));

  std::atomic<bool> done{false};
  std::atomic<int> missed{0}, wrongKindFound{0}, pastTheEndFound{0};
  auto lookup = [&](uint64_t value, HandleKind kind, odbcObject* expected, std::atomic<int>& count) {
    int32_t result = 0;
    odbcObject* o = table.lookupAndRef(value, kind, &result);
    if ((expected ? result != 0 : result != kInvalidHandleResult) || o != (expected ? expected : &invalidHandleObject()))
      ++count;
    releaseRefChain(o);
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        for (size_t i = 0; i < stable.size(); ++i) {
          lookup(stableHandles[i], HandleKind::Environment, &stable[i], missed);
          lookup(stableHandles[i], HandleKind::Statement, nullptr, wrongKindFound);
        }
        lookup(makeHandleValue(1u << 20), HandleKind::Invalid, nullptr, pastTheEndFound);
      }
    });
  }
  std::vector<Dummy> churn(400);
  std::vector<uint64_t> churnHandles;
  for (Dummy& d : churn) {
    churnHandles.push_back(table.allocHandleSlot(&d));
    if (churnHandles.size() % 3 == 0) table.releaseHandleSlot(churnHandles[churnHandles.size() - 2]);
  }
  done = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(missed.load(), 0);
  EXPECT_EQ(wrongKindFound.load(), 0);
  EXPECT_EQ(pastTheEndFound.load(), 0);
  EXPECT_GE(table.size(), 5 * HandleTable::kGrowth);  // it grew, and its slots moved, several times
  for (Dummy& d : stable) EXPECT_EQ(d.refCount(), 1u);
}
