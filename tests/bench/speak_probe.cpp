// One Speak, or one run of its floor, of a text of the given size, for counting instructions:
//
//   vz_speak_probe speak|floor <bytes>
//
// Run it under callgrind with collection toggled on the one function measured, so that loading,
// making the text and Open count nothing:
//   --toggle-collect='*KorvuDriver::Speak*'   or   --toggle-collect='*FloorSpeak*'
// The driver and the card library come from the stage folder with the null card library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_text.h"
#include "floor.h"
#include "staged_driver.h"

int main(int argc, char** argv) {
  const bool speak = argc == 3 && std::strcmp(argv[1], "speak") == 0;
  const bool floor = argc == 3 && std::strcmp(argv[1], "floor") == 0;
  char* end = nullptr;
  const unsigned long long size = argc == 3 ? std::strtoull(argv[2], &end, 10) : 0;
  if ((!speak && !floor) || end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "usage: %s speak|floor <bytes>\n", argv[0]);
    return 2;
  }
  const std::string text = vz::bench::MakeSpeechText(size);

  if (speak) {
    vz::bench::StagedDriver driver(VZ_BENCH_STAGE_DIR);
    driver.Open();
    const int32_t status = driver.Call<hostview::StatusOfTextFn>(hostview::kSpeak, text.c_str());
    driver.Close();
    return status == 0 ? 0 : 1;
  }
  vz::bench::StagedCard card(VZ_BENCH_STAGE_DIR);
  vz::bench::FloorSpeak(reinterpret_cast<vz::bench::WriteByteFn>(card.Entry("KORVU_WriteByte")),
                        text.c_str());
  return 0;
}
