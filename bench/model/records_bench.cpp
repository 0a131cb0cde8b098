// Reading and pretty-writing a 5 MB conversation, beside simdjson's own
// parse of the same bytes.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>

#include "model/records_dom.hpp"
#include "model/records_json.hpp"
#include "sample.hpp"

namespace {

// With spare capacity for the reader's padding, as the store reads files.
const std::string& five_mb_text() {
  // Built once, on the first call, as a function-local static. The target is 5 << 20 = 5,242,880
  // bytes of sample messages, which are then pretty-printed.
  static const std::string text = [] {
    std::string t = norvu::to_pretty_json(norvu::bench::sample_conversation("conv-1", 5 << 20, 1));
    // Capacity beyond size lets simdjson read its padding past the end. Passing false as
    // realloc_if_needed below makes the parser use this buffer in place without copying it.
    t.reserve(t.size() + simdjson::SIMDJSON_PADDING);
    return t;
  }();
  return text;
}

void BM_Baseline_SimdjsonParse5MB(benchmark::State& state) {
  const std::string& text = five_mb_text();
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    // get returns an error code, and any non-zero value counts as a failed parse.
    if (parser.parse(text.data(), text.size(), false).get(doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  // Counting iterations times the text size lets the three benchmarks report comparable
  // throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_SimdjsonParse5MB)->Unit(benchmark::kMillisecond);

void BM_ReadConversation5MB(benchmark::State& state) {
  const std::string& text = five_mb_text();
  for (auto _ : state) {
    auto conv = norvu::read_json_buffer<norvu::Conversation>(text);
    if (!conv) state.SkipWithError(conv.error().c_str());
    benchmark::DoNotOptimize(conv);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadConversation5MB)->Unit(benchmark::kMillisecond);

void BM_PrettyWriteConversation5MB(benchmark::State& state) {
  // The read happens once, outside the loop, so only the pretty write is timed. The bytes counted
  // below are the size of the input text.
  auto conv = *norvu::read_json_text<norvu::Conversation>(five_mb_text());
  for (auto _ : state) {
    std::string out = norvu::to_pretty_json(conv);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * five_mb_text().size()));
}
BENCHMARK(BM_PrettyWriteConversation5MB)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Ours and the baseline in turns, so a busy machine weighs on both alike.
void BM_InTurns_ReadVsParse5MB(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const std::string& text = five_mb_text();
  simdjson::dom::parser parser;
  double base = 0, ours = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    simdjson::dom::element doc;
    if (parser.parse(text.data(), text.size(), false).get(doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
    auto t1 = clock::now();
    auto conv = norvu::read_json_buffer<norvu::Conversation>(text);
    benchmark::DoNotOptimize(conv);
    conv = norvu::fail("");  // freeing is part of reading
    auto t2 = clock::now();
    base += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ours += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  // The counters are per-iteration averages in milliseconds. A ratio above 1 means our reader is
  // slower than the bare parse.
  const double n = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = base / n;
  state.counters["read_ms"] = ours / n;
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_InTurns_ReadVsParse5MB)->Unit(benchmark::kMillisecond);

}  // namespace
