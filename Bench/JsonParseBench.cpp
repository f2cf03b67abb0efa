// Time to read hostile input of the largest size a reader accepts: one helper line of 1 MiB whose
// object carries ~131,000 keys (all different, or one key repeated), one of 1 MiB nesting arrays
// hundreds of thousands deep, a 1 MiB journal and a 1.6 MB world full of unknown keys. The label of
// each figure names its goal.
//   build/Bench/krv_json_parse_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "Platform/Displays/DisplayWorld.h"
#include "Platform/Displays/WorldPresets.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/DisplayCore/Journal/RecoveryJournal.h"
#include "Sources/DisplayCore/Protocol/TandrelCommand.h"

namespace {

using namespace korvanite;
namespace json = korvanite::platform::json;

constexpr std::size_t kLineLimit = 1 << 20;  // the helper's line cap and the journal's size cap
constexpr const char* kGoal = "goal: well under 100 ms";

const std::string kStop =
    R"({"protocolVersion":2,"requestID":"0D8B2A6E-1C43-4F7A-9D6E-3F2B1A0C9E8D","operation":"stop",)"
    R"("observedDisplays":[]})";

// record with keys added after its opening brace until the text is size bytes long. Distinct keys
// are short numbers in base 36; otherwise every added key is the same.
std::string withKeys(const std::string& record, std::size_t size, bool distinct) {
  std::string keys;
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (std::size_t index = 0; keys.size() + record.size() + 16 < size; ++index) {
    std::string key;
    for (std::size_t rest = distinct ? index : 0; key.empty() || rest > 0; rest /= digits.size()) {
      key.push_back(digits[rest % digits.size()]);
    }
    keys += "\"" + key + "\":0,";
  }
  return "{" + keys + record.substr(1);
}

// What the helper does with one line: it reads the line once and decodes the command and, for an
// error reply, the request identifier from that document.
void answerLine(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    try {
      const json::Json document = json::parse(line);
      benchmark::DoNotOptimize(json::decode<TandrelCommand>(document));
    } catch (const json::DecodingError&) {
    }
  }
  state.SetLabel(std::to_string(line.size()) + " bytes; " + kGoal);
}

void HelperLineWithDistinctKeys(benchmark::State& state) {
  answerLine(state, withKeys(kStop, kLineLimit, true));
}
BENCHMARK(HelperLineWithDistinctKeys)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void HelperLineWithOneKeyRepeated(benchmark::State& state) {
  answerLine(state, withKeys(kStop, kLineLimit, false));
}
BENCHMARK(HelperLineWithOneKeyRepeated)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void HelperLineNestedDeep(benchmark::State& state) {
  const std::size_t depth = (kLineLimit - 16) / 2;
  answerLine(state, R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"b":0})");
}
BENCHMARK(HelperLineNestedDeep)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void JournalWithDistinctKeys(benchmark::State& state) {
  const std::string text = withKeys(R"({"schemaVersion":1})", kLineLimit, true);
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(json::decodeText<RecoveryJournal>(text));
    } catch (const json::DecodingError&) {
    }
  }
  state.SetLabel(std::to_string(text.size()) + " bytes; " + kGoal);
}
BENCHMARK(JournalWithDistinctKeys)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void WorldWithDistinctKeys(benchmark::State& state) {
  const auto world = platform::displays::makePreset("laptop+external", "bench");
  const std::string text = withKeys(json::dump(world->toJson()), 1'600'000, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(json::decodeText<platform::displays::World>(text));
  }
  state.SetLabel(std::to_string(text.size()) + " bytes; " + kGoal);
}
BENCHMARK(WorldWithDistinctKeys)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
