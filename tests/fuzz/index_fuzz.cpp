// Fuzz target: index read-back. Arbitrary KORVU_ReadByte results reach PollIndex, and every number
// handed to the host's callback is compared with a model of the rebuild rule.
//
// Input: one step per byte.
//   0x00..0xFA  PollIndex, the card reporting that byte
//   0xFF        PollIndex, the card reporting the next four bytes as a 32-bit value
//   0xFE        the callback switched: registered with the next four bytes as its value, or null
//   0xFD        the counters set as if many reports had passed: last marker (next byte mod 100)
//               and hundreds (next two bytes)
//   0xFC        RaiseIndex with the next four bytes
//   0xFB        PollIndex without a connection
//
// The model: only the low 8 bits count; above 99 nothing happens. A step from 99 to 0 adds a
// hundred (16 bits, wrapping), any other decrease clears the hundreds; the number reported is the
// marker plus 100 times the hundreds, in 16 bits, with the registered value, once per accepted
// report, whether or not it repeats the last one. Properties: each PollIndex reads exactly once
// and returns 0; the callbacks are exactly the model's; the counters equal the model's after every
// step; RaiseIndex passes its value through unchanged, returns the callback's result (0 without
// one) and changes no counter; without a connection PollIndex reads nothing and changes nothing.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

namespace vz::fuzz {
namespace {

struct Report {
  int32_t data;
  int32_t index;
  bool operator==(const Report&) const = default;
};

std::vector<Report> g_reports;
std::vector<int32_t> g_script;  // what ReadByte returns next (one value per poll)
size_t g_reads = 0;

// What the callback answers: something RaiseIndex must hand back, computed without overflow.
int32_t Answer(int32_t index) {
  return static_cast<int32_t>(static_cast<uint32_t>(index) * 3u + 1u);
}

int32_t VZ_CDECL Callback(int32_t data, int32_t index) {
  g_reports.push_back({data, index});
  return Answer(index);
}

int32_t ReadByte() {
  ++g_reads;
  return g_script.empty() ? 255 : g_script.back();
}

int32_t Unused() {
  FUZZ_CHECK(false, "PollIndex called an entry point other than ReadByte");
  return 0;
}
int32_t UnusedWithArgument(int32_t) {
  FUZZ_CHECK(false, "PollIndex called an entry point other than ReadByte");
  return 0;
}

platform::LibraryHandle CardHandle() {
  static char marker;
  return reinterpret_cast<platform::LibraryHandle>(&marker);
}

template <typename Fn>
device::EntryPoint AsEntry(Fn fn) {
  return reinterpret_cast<device::EntryPoint>(fn);
}

void Bind(KorvuDriver& d) {
  d.Connection = {CardHandle(),
                  {AsEntry(&UnusedWithArgument), AsEntry(&ReadByte), AsEntry(&UnusedWithArgument),
                   AsEntry(&Unused), AsEntry(&Unused), AsEntry(&Unused), AsEntry(&Unused)}};
}

struct Model {
  uint16_t last = 0;
  uint16_t hundreds = 0;
  bool registered = false;
  int32_t data = 0;

  // The report the host should get, if any.
  bool Accept(int32_t raw, int32_t* index) {
    const uint32_t marker = static_cast<uint32_t>(raw) & 0xFFu;
    if (marker > 99)
      return false;
    if (last == 99 && marker == 0)
      hundreds = static_cast<uint16_t>((hundreds + 1) & 0xFFFF);
    else if (marker < last)
      hundreds = 0;
    last = static_cast<uint16_t>(marker);
    *index = static_cast<int32_t>((marker + 100u * hundreds) & 0xFFFFu);
    return true;
  }
};

void CheckCounters(const KorvuDriver& d, const Model& m, size_t step) {
  const control::IndexCounters& c = d.Counters;
  FUZZ_CHECK(c.LastIndex == m.last && c.IndexHundreds == m.hundreds,
             "step %zu: counters last %u hundreds %u, model last %u hundreds %u", step,
             static_cast<unsigned>(c.LastIndex), static_cast<unsigned>(c.IndexHundreds),
             static_cast<unsigned>(m.last), static_cast<unsigned>(m.hundreds));
}

void Poll(KorvuDriver& d, Model& m, int32_t raw, size_t step) {
  g_script.assign(1, raw);
  g_reads = 0;
  g_reports.clear();
  FUZZ_CHECK(d.PollIndex() == 0, "step %zu: PollIndex did not return 0", step);
  FUZZ_CHECK(g_reads == 1, "step %zu: PollIndex read %zu times", step, g_reads);

  int32_t index = 0;
  std::vector<Report> expected;
  if (m.Accept(raw, &index) && m.registered)
    expected.push_back({m.data, index});
  FUZZ_CHECK(g_reports == expected,
             "step %zu: report %d gave %zu callbacks (first %d), the model %zu (first %d)", step,
             static_cast<int>(raw), g_reports.size(), g_reports.empty() ? -1 : g_reports[0].index,
             expected.size(), expected.empty() ? -1 : expected[0].index);
}

}  // namespace
}  // namespace vz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vz::fuzz;
  Input in(data, size);
  FreshDriver driver;
  Bind(*driver);
  Model model;

  for (size_t step = 0; !in.empty(); ++step) {
    const uint8_t op = in.Byte();
    switch (op) {
      case 0xFF:
        Poll(*driver, model, static_cast<int32_t>(in.U32()), step);
        break;
      case 0xFE:
        model.registered = !model.registered;
        model.data = model.registered ? static_cast<int32_t>(in.U32()) : model.data;
        FUZZ_CHECK(
            driver->SetIndexCallback(model.registered ? &Callback : nullptr, model.data) == 0,
            "step %zu: SetIndexCallback did not return 0", step);
        break;
      case 0xFD:
        model.last = static_cast<uint16_t>(in.Byte() % 100);
        model.hundreds = in.U16();
        driver->Counters = {model.last, model.hundreds};
        break;
      case 0xFC: {
        const int32_t value = static_cast<int32_t>(in.U32());
        g_reports.clear();
        const int32_t result = driver->RaiseIndex(value);
        if (model.registered) {
          FUZZ_CHECK(g_reports.size() == 1 && g_reports[0] == (Report{model.data, value}),
                     "step %zu: RaiseIndex(%d) did not hand its value to the callback", step,
                     static_cast<int>(value));
          FUZZ_CHECK(result == Answer(value),
                     "step %zu: RaiseIndex returned %d, not the callback's result", step,
                     static_cast<int>(result));
        } else {
          FUZZ_CHECK(g_reports.empty() && result == 0,
                     "step %zu: RaiseIndex without a callback returned %d", step,
                     static_cast<int>(result));
        }
        break;
      }
      case 0xFB:
        driver->Connection = {};
        g_reads = 0;
        g_reports.clear();
        FUZZ_CHECK(driver->PollIndex() == vz::kStatusFailed,
                   "step %zu: PollIndex without a connection did not report the failure", step);
        FUZZ_CHECK(g_reads == 0 && g_reports.empty(),
                   "step %zu: PollIndex without a connection read or reported", step);
        Bind(*driver);
        break;
      default:
        Poll(*driver, model, op, step);
        break;
    }
    CheckCounters(*driver, model, step);
  }
  return 0;
}
