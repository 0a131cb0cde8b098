// Reading and pretty-writing a 5 MB conversation, beside simdjson's own
// parse of the same bytes.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include "model/records_dom.hpp"
#include "model/records_json.hpp"
#include "sample.hpp"

namespace {

// With spare capacity for the reader's padding, as the store reads files.
const std::string& five_mb_text() {
  static const std::string text = [] {
    std::string t = norvu::to_pretty_json(norvu::bench::sample_conversation("conv-1", 5 << 20, 1));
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
    if (parser.parse(text.data(), text.size(), false).get(doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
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
  auto conv = *norvu::read_json_text<norvu::Conversation>(five_mb_text());
  for (auto _ : state) {
    std::string out = norvu::to_pretty_json(conv);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * five_mb_text().size()));
}
BENCHMARK(BM_PrettyWriteConversation5MB)->Unit(benchmark::kMillisecond);

}  // namespace
