// Card libraries that are wrong in one way each, for korvu-host's check; never a card.
//
//   FIXTURE_DEPENDENCY  korvuabsent.dll: the library the needy card imports, which its test
//                       keeps away from the card's folder
//   (otherwise)         korvudll.dll with all seven entry points, doing nothing; built for
//                       32-bit x86 importing korvuabsent.dll, and for 64-bit x86 by itself
//
// Freestanding: no headers, so that it builds for either processor with any compiler.
#if defined(FIXTURE_DEPENDENCY)

extern "C" __declspec(dllexport) int KorvuAbsentAnswer() {
  return 1;
}

#else

#if defined(FIXTURE_NEEDS_DEPENDENCY)
extern "C" __declspec(dllimport) int KorvuAbsentAnswer();
#define FIXTURE_ANSWER KorvuAbsentAnswer()
#else
#define FIXTURE_ANSWER 1
#endif

extern "C" {
__declspec(dllexport) int KORVU_WriteByte(int) {
  return 0;
}
__declspec(dllexport) int KORVU_ReadByte() {
  return 255;
}
__declspec(dllexport) int KORVU_WriteByteImmediate(int) {
  return 0;
}
__declspec(dllexport) int KORVU_ReadyCheck() {
  return 1;
}
__declspec(dllexport) int KORVU_CheckVxdStatus() {
  return FIXTURE_ANSWER;
}
__declspec(dllexport) int KORVU_PauseSpeech() {
  return 0;
}
__declspec(dllexport) int KORVU_ResumeSpeech() {
  return 0;
}
}

#endif
