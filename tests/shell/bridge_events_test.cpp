/*
 * Tests bridge request parsing and reply framing, and EventHub. EventHub queues events emitted
 * from any thread, runs native listeners on pump, and packs page listeners' events into JSON batch
 * strings the page takes. The batch helper runs the cycle the hub expects: pump, take_page_batch
 * until it returns empty, then give_back each string. Held events, batch sizing, per-thread order,
 * clearing listeners for a new document and closing are each covered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "json/value.hpp"
#include "shell/core/bridge_frame.hpp"
#include "shell/core/event_hub.hpp"

namespace norvu::shell {
namespace {

// A request is a command name, a newline, then JSON arguments. Empty arguments become "{}", and a
// missing newline or empty command is rejected. Replies are prefixed with o for resolve or e for
// reject, and reject_text wraps and escapes its message as a JSON string.
TEST(BridgeFrame, RequestsAndReplies) {
  auto r = parse_bridge_request("read_file\n{\"path\":\"/a\\nb\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, "read_file");
  EXPECT_EQ(r->args_json, "{\"path\":\"/a\\nb\"}");
  EXPECT_EQ(parse_bridge_request("load_settings\n")->args_json, "{}");
  EXPECT_FALSE(parse_bridge_request("no newline"));
  EXPECT_FALSE(parse_bridge_request("\n{}"));
  EXPECT_EQ(frame_resolve("[1,2]"), "o[1,2]");
  EXPECT_EQ(frame_reject("\"x\""), "e\"x\"");
  EXPECT_EQ(frame_reject_text("Command a\"b not found"), "e\"Command a\\\"b not found\"");
}

// One batch's runs unpacked: [[handler, id, event, payload], ...].
json::Array unpack(const std::string& b) {
  // Each batch string starts with a space before its JSON array of runs. Every run is [handler,
  // id, event, payloads] with a non-empty payload list, flattened here to one row per payload.
  EXPECT_EQ(b.front(), ' ');
  auto v = json::parse(b);
  EXPECT_TRUE(v.ok()) << b;
  json::Array flat;
  if (!v) return flat;
  for (const auto& run : *v->as_array()) {
    const auto& r = *run.as_array();
    EXPECT_EQ(r.size(), 4u);
    EXPECT_FALSE(r[3].as_array()->empty());
    for (const auto& p : *r[3].as_array()) flat.push_back(json::Array{r[0], r[1], r[2], p});
  }
  return flat;
}

// Everything waiting for the page, in delivery order.
json::Array batch(EventHub& hub) {
  hub.pump();
  json::Array all;
  for (std::string b = hub.take_page_batch(); !b.empty(); b = hub.take_page_batch()) {
    for (auto& e : unpack(b)) all.push_back(std::move(e));
    hub.give_back(std::move(b));
  }
  return all;
}

// Both listeners of files:changed get each payload in emit order, while the event with no listener
// is dropped. An empty payload arrives as null; got[2] is listener 7's null and is not checked.
TEST(EventHub, DeliversToPageListenersInOrderAsOneBatch) {
  int wakes = 0;
  EventHub hub([&] { ++wakes; });
  const auto a = hub.listen_page("files:changed", 7);
  const auto b = hub.listen_page("files:changed", 8);
  EXPECT_NE(a, b);
  hub.emit("files:changed", "{\"n\":1}");
  hub.emit("nobody:listens", "1");
  hub.emit("files:changed", "");
  // Three emits give one wake: the page is woken only when its queue goes from empty to pending.
  EXPECT_EQ(wakes, 1);
  auto got = batch(hub);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(json::to_compact(got[0]), "[7," + std::to_string(a) + ",\"files:changed\",{\"n\":1}]");
  EXPECT_EQ(json::to_compact(got[1]), "[8," + std::to_string(b) + ",\"files:changed\",{\"n\":1}]");
  EXPECT_EQ(json::to_compact(got[3]), "[8," + std::to_string(b) + ",\"files:changed\",null]");
  EXPECT_TRUE(batch(hub).empty());
  hub.emit("files:changed", "2");
  EXPECT_EQ(wakes, 2);
}

TEST(EventHub, UnlistenStopsDeliveryAndUnknownIdsAreHarmless) {
  EventHub hub([] {});
  const auto id = hub.listen_page("e", 1);
  // A wrong id or a wrong event name returns false and leaves the listener in place; only the
  // matching pair removes it.
  EXPECT_FALSE(hub.unlisten_page("e", id + 100));
  EXPECT_FALSE(hub.unlisten_page("other", id));
  EXPECT_TRUE(hub.unlisten_page("e", id));
  hub.emit("e", "1");
  EXPECT_TRUE(batch(hub).empty());
}

// Native listeners run on pump, not inside emit. The second listener's exception stays inside pump
// and does not stop the first. A native-only event queues nothing for the page.
TEST(EventHub, NativeListenersRunOnPumpAndFailuresStayInside) {
  EventHub hub([] {});
  std::vector<std::string> seen;
  hub.listen_native("deep-link://new-url", [&](const std::string& p) { seen.push_back(p); });
  hub.listen_native("deep-link://new-url", [](const std::string&) { throw std::runtime_error("boom"); });
  hub.emit("deep-link://new-url", "[\"norvu://auth?x=1\"]");
  EXPECT_TRUE(seen.empty());
  hub.pump();
  EXPECT_FALSE(hub.page_pending());
  EXPECT_EQ(seen, std::vector<std::string>{"[\"norvu://auth?x=1\"]"});
}

// hold_until_listened keeps emits of that event while no page listener exists, and other events
// are still dropped. Clearing listeners keeps what is held. Listening to an unrelated event does
// not wake the page, but the first listener of the held event does, and it receives the held
// payloads in order before new ones.
TEST(EventHub, HeldEventsWaitForTheFirstPageListener) {
  int wakes = 0;
  EventHub hub([&] { ++wakes; });
  hub.hold_until_listened("auth:callback");
  hub.emit("auth:callback", "\"norvu://auth?idToken=1\"");
  hub.emit("other", "1");  // not held: nobody listens, it is gone
  hub.emit("auth:callback", "\"norvu://auth?idToken=2\"");
  EXPECT_TRUE(batch(hub).empty());
  hub.clear_page_listeners();  // a new document does not lose them

  const int before = wakes;
  hub.listen_page("other", 3);
  EXPECT_EQ(wakes, before);
  const auto id = hub.listen_page("auth:callback", 9);
  EXPECT_EQ(wakes, before + 1);  // the page is woken for them
  hub.emit("auth:callback", "\"norvu://auth?idToken=3\"");
  auto got = batch(hub);
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(json::to_compact(got[i]), "[9," + std::to_string(id) + ",\"auth:callback\",\"norvu://auth?idToken=" +
                                            std::to_string(i + 1) + "\"]");

  // Delivered once: a second listener gets only what comes after it.
  hub.listen_page("auth:callback", 10);
  EXPECT_TRUE(batch(hub).empty());
}

// Only the newest kHeldPerEvent payloads are held: with n = kHeldPerEvent + 3 emits of 0..n-1, the
// first three are dropped, so delivery starts at 3 and ends at n-1.
TEST(EventHub, HoldsOnlyTheNewestFewPerEvent) {
  EventHub hub([] {});
  hub.hold_until_listened("auth:callback");
  const int n = static_cast<int>(EventHub::kHeldPerEvent) + 3;
  for (int i = 0; i < n; ++i) hub.emit("auth:callback", std::to_string(i));
  hub.pump();
  hub.listen_page("auth:callback", 1);
  auto got = batch(hub);
  ASSERT_EQ(got.size(), EventHub::kHeldPerEvent);
  EXPECT_EQ(json::to_compact((*got.front().as_array())[3]), "3");
  EXPECT_EQ(json::to_compact((*got.back().as_array())[3]), std::to_string(n - 1));
}

// Four threads emit 5000 numbered payloads each while the main thread drains. Each thread's
// payloads must arrive in order, all 20000 must arrive exactly once, and the page is never woken
// more often than events arrive.
TEST(EventHub, KeepsEachThreadsOrderUnderConcurrentEmitters) {
  std::atomic<int> wakes{0};
  EventHub hub([&] { ++wakes; });
  hub.listen_page("t", 1);
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) hub.emit("t", "[" + std::to_string(t) + "," + std::to_string(i) + "]");
    });
  std::vector<int> next(kThreads, 0);
  int total = 0;
  auto drain = [&] {
    for (const auto& e : batch(hub)) {
      const auto& payload = *(*e.as_array())[3].as_array();
      const int t = static_cast<int>(std::get<std::int64_t>(payload[0].v));
      const int i = static_cast<int>(std::get<std::int64_t>(payload[1].v));
      EXPECT_EQ(i, next[t]);
      next[t] = i + 1;
      ++total;
    }
  };
  while (total < kThreads * kEach / 2) drain();
  // Joining only after half the events have arrived makes draining overlap the emitting threads.
  for (auto& th : threads) th.join();
  drain();
  EXPECT_EQ(total, kThreads * kEach);
  EXPECT_LE(wakes.load(), total);
}

TEST(EventHub, PacksRunsIntoBatchesNearTheirSizeAndNewDocumentsDropThem) {
  // A batch size of 20 forces several batches from a dozen small emits; payloads keep their order
  // across batches, and each listener keeps its own handler number.
  EventHub hub([] {}, 20);
  const auto a = hub.listen_page("e", 1);
  const std::string big = "\"" + std::string(300, 'x') + "\"";
  for (int i = 0; i < 10; ++i) hub.emit("e", std::to_string(i));
  hub.emit("e", big);  // larger than a batch: ends the one it starts
  hub.emit("f", "0");  // nobody listens
  hub.pump();          // these keep the one listener they were pumped with
  const auto b = hub.listen_page("e", 2);
  hub.emit("e", "10");  // pumped with two listeners
  hub.pump();
  std::vector<std::string> got;
  int batches = 0;
  for (std::string s = hub.take_page_batch(); !s.empty(); s = hub.take_page_batch()) {
    ++batches;
    for (const auto& e : unpack(s)) {
      const auto& r = *e.as_array();
      got.push_back(std::to_string(std::get<std::int64_t>(r[0].v)) + ":" + json::to_compact(r[3]));
    }
    hub.give_back(std::move(s));
  }
  EXPECT_EQ(batches, 4);  // 0-4, 5-9, the big one, 10 for both
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i) want.push_back("1:" + std::to_string(i));
  want.push_back("1:" + big);
  want.push_back("1:10");
  want.push_back("2:10");
  EXPECT_EQ(got, want);
  EXPECT_NE(a, b);

  // One run per listener and event name, in order.
  EventHub one([] {});
  one.listen_page("x", 5);
  one.listen_page("y", 6);
  for (const char* ev : {"x", "x", "y", "x"}) one.emit(ev, "1");
  one.pump();
  const std::string s = one.take_page_batch();
  // Ids are numbered the same way in each hub, so this hub's two listeners get a's value and the
  // one after it.
  const auto x = std::to_string(a), y = std::to_string(a + 1);
  // Consecutive payloads for the same listener and event share one run, as in [1,1]. The y event
  // ends that run, so the last x starts a new one.
  EXPECT_EQ(s, " [[5," + x + ",\"x\",[1,1]],[6," + y + ",\"y\",[1]],[5," + x + ",\"x\",[1]]]");

  hub.emit("e", "1");
  hub.pump();
  // Pumped but untaken batches count as pending until clear_page_listeners drops them for the new
  // document.
  EXPECT_TRUE(hub.page_pending());
  hub.clear_page_listeners();
  EXPECT_FALSE(hub.page_pending());
  EXPECT_TRUE(hub.take_page_batch().empty());
}

TEST(EventHub, ClosedHubRefusesEmits) {
  EventHub hub([] {});
  hub.close();
  // After close, emit returns false instead of queuing.
  EXPECT_FALSE(hub.emit("x", "1"));
}

}  // namespace
}  // namespace norvu::shell
