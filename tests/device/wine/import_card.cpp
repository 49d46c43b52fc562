// A card library with an import of its own, for the test of where the card's imports come from.
//
// Built twice: as "korvudep.dll" (IMPORT_CARD_DEPENDENCY defined), a library that only says it is
// ready, and as "korvudll.dll", a card with the seven entry points whose KORVU_CheckVxdStatus asks
// korvudep.dll. So the card loads only where the loader finds korvudep.dll for it. The card
// records nothing; the test reads what was loaded from the loader.
#include <cstdint>

#if defined(IMPORT_CARD_DEPENDENCY)

extern "C" __declspec(dllexport) int32_t KorvuDep_Ready() {
  return 1;
}

#else

extern "C" __declspec(dllimport) int32_t KorvuDep_Ready();

extern "C" {
__declspec(dllexport) void KORVU_WriteByte(int32_t) {}
__declspec(dllexport) int32_t KORVU_ReadByte() {
  return 255;  // nothing to report
}
__declspec(dllexport) void KORVU_WriteByteImmediate(int32_t) {}
__declspec(dllexport) int32_t KORVU_ReadyCheck() {
  return 1;
}
__declspec(dllexport) int32_t KORVU_CheckVxdStatus() {
  return KorvuDep_Ready();
}
__declspec(dllexport) void KORVU_PauseSpeech() {}
__declspec(dllexport) void KORVU_ResumeSpeech() {}
}

#endif
