// Reading a 1 MB device-model file: the library's parse + ToJSON + text-field extraction,
// beside Expat alone tokenising the same bytes with empty callbacks. Compare the ratio of the
// two, not the absolute times.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/model_parse.h"
#include "internal/service/modelxml/text_fields.h"
#include "internal/service/modelxml/xml_reader.h"
#include "model_file.h"

namespace {

const std::string& model() {
  static const std::string xml = benchmodel::makeModel(1 << 20);
  return xml;
}

void onStart(void*, const XML_Char*, const XML_Char**) {}
void onEnd(void*, const XML_Char*) {}
void onText(void*, const XML_Char*, int) {}

void BM_ExpatAlone(benchmark::State& state) {
  const std::string& xml = model();
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!ok) state.SkipWithError("expat refused the model");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ExpatAlone)->Unit(benchmark::kMillisecond);

// Parse + ToJSON + text-field extraction on one read: the import's prepare step through
// ParseWithTextFields (read, ToJSON, type, metadata, then the text fields of the same tree).
void BM_ParseWithTextFields(benchmark::State& state) {
  const std::string& xml = model();
  for (auto _ : state) {
    auto parsed = modelxml::ParseWithTextFields(xml);
    if (!parsed) state.SkipWithError("the model was refused");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ParseWithTextFields)->Unit(benchmark::kMillisecond);

// The same work as Parse followed by ExtractTextFromXML: two reads of the document.
void BM_ParseThenExtract(benchmark::State& state) {
  const std::string& xml = model();
  for (auto _ : state) {
    auto parsed = modelxml::Parse(xml);
    auto fields = modelxml::ExtractTextFromXML(xml);
    if (!parsed || !fields) state.SkipWithError("the model was refused");
    benchmark::DoNotOptimize(parsed);
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ParseThenExtract)->Unit(benchmark::kMillisecond);

// The pieces.
void BM_ReadTree(benchmark::State& state) {
  const std::string& xml = model();
  for (auto _ : state) {
    auto root = modelxml::parseXMLTree(xml);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond);

void BM_ToJSON(benchmark::State& state) {
  auto root = modelxml::parseXMLTree(model());
  for (auto _ : state) {
    auto tree = modelxml::ToJSON(*root);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_ToJSON)->Unit(benchmark::kMillisecond);

void BM_CollectTextFields(benchmark::State& state) {
  auto root = modelxml::parseXMLTree(model());
  for (auto _ : state) {
    auto fields = modelxml::collectTextFields(*root);
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_CollectTextFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
