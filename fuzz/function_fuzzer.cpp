// Fuzz target for PDF functions: the input is a list of objects in PDF syntax, a dictionary
// followed by "stream ... endstream" becoming a stream; "n 0 R" refers to the n-th object of the
// list, so stitching functions can share and loop through references. The first object is made a
// function and evaluated at a handful of inputs, the calculator program among them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base.h"
#include "ObjectList.h"
#include "colour/Functions.h"
#include "objects/Objects.h"

namespace {

// Inputs given to one evaluation; functions with more take zeros for the rest.
constexpr size_t kMaxInputs = 16;
// Evaluation points, broadcast to every input: the unit interval, its edges and far outside it.
constexpr std::array<double, 8> kPoints{0.0, 0.25, 0.5, 1.0, -1.0, 2.0, 1e9, -1e18};

using fuzz_input::ParseObjects;
using fuzz_input::ReferToList;

void Evaluate(TPDFFunction& function, std::vector<double> inputs) {
  std::vector<double> outputs;
  try {
    function.Evaluate(inputs, outputs);
  } catch (const EParvellError&) {
    // An arithmetic failure or a malformed program: ends the interpretation run that asked.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView text(reinterpret_cast<const char*>(data), size);
  ContentNumberValue(text.substr(0, 64));
  TPDFStructure store;
  const std::vector<TPDFObject*> objects = ParseObjects(store, text);
  if (objects.empty()) {
    return 0;
  }
  ReferToList(store, objects);
  const std::unique_ptr<TPDFFunction> function = CreatePDFFunction(objects.front());
  if (function == nullptr) {
    return 0;
  }
  const size_t inputCount =
      std::clamp<size_t>(static_cast<size_t>(std::max(function->InputCount(), 1)), 1, kMaxInputs);
  for (const double point : kPoints) {
    Evaluate(*function, std::vector<double>(inputCount, point));
  }
  // Different values per input, and no inputs at all.
  std::vector<double> mixed(inputCount);
  for (size_t i = 0; i < inputCount; ++i) {
    mixed[i] = kPoints[i % kPoints.size()];
  }
  Evaluate(*function, mixed);
  Evaluate(*function, {});
  return 0;
}
