// The host-facing driver class and the state it keeps.
//
// The host obtains the single driver object through GetTTSInterface and then calls its virtual
// operations by their position in the table below. That order, each operation's argument and result
// widths, and the member calling convention are the binary interface: the slot number stands beside
// every declaration, and nothing else decides the order. There is deliberately no C++ virtual
// destructor: GCC would give it two slots where the host expects one, so slot 54 is an ordinary
// virtual function with the shape of the host's one-slot destructor.
//
// Fields are public so that the driver's unit tests reach them directly; the host never sees them.
// All of the driver's state is in this object (and in KorvuDriver's part of it); the member
// definitions, one file per group of slots, call the subsystems' free functions with its fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/abi.h"
#include "platform/os_calls.h"
#include "voices/voices.h"

namespace vz {

using voices::kVoiceSlots;
using voices::VoiceEntry;

constexpr size_t kLanguageRows = 50;
constexpr size_t kNameCapacity = 128;  // VoiceName, Language, SynthName, Languages rows
constexpr size_t kModulePathCapacity = 260;

class TTSDriver {
 public:
  TTSDriver();
  TTSDriver(const TTSDriver&) = delete;
  TTSDriver& operator=(const TTSDriver&) = delete;

  // The operation table, in the host's calling order.
  virtual uint32_t GetSpeed();                                                           // 0
  virtual uint32_t GetVolume();                                                          // 1
  virtual uint16_t GetPitch();                                                           // 2
  virtual uint16_t GetPunctuation();                                                     // 3
  virtual uint16_t GetUpperCasePitchIncrement();                                         // 4
  virtual const char* GetVoiceName();                                                    // 5
  virtual const char* GetLanguage();                                                     // 6
  virtual uint32_t GetMaxSpeed();                                                        // 7
  virtual uint32_t GetMinSpeed();                                                        // 8
  virtual uint16_t GetMaxPitch();                                                        // 9
  virtual uint16_t GetMinPitch();                                                        // 10
  virtual uint32_t GetMaxVolume();                                                       // 11
  virtual uint32_t GetMinVolume();                                                       // 12
  virtual const char* IndexCommand(uint16_t index) = 0;                                  // 13
  virtual const char* VoiceCommand(const char* voiceName) = 0;                           // 14
  virtual const char* SpeedCommand(uint32_t speed) = 0;                                  // 15
  virtual const char* PitchCommand(uint16_t pitch) = 0;                                  // 16
  virtual const char* VolumeCommand(uint32_t volume) = 0;                                // 17
  virtual const char* BlankCommand(uint32_t ignored);                                    // 18
  virtual const char* BlankText() = 0;                                                   // 19
  virtual uint32_t GetSpeedIncrease();                                                   // 20
  virtual uint16_t GetPitchIncrease();                                                   // 21
  virtual uint32_t GetVolumeIncrease();                                                  // 22
  virtual uint32_t GetMinWordsInClause();                                                // 23
  virtual uint32_t GetMaxWordsInClause();                                                // 24
  virtual uint32_t GetMaxIndexDiff();                                                    // 25
  virtual uint16_t GetWordsForceSpeak();                                                 // 26
  virtual uint16_t GetZeroWord();                                                        // 27
  virtual uint16_t GetWordsAverageLength();                                              // 28
  virtual int32_t Speak(const char* text) = 0;                                           // 29
  virtual int32_t Stop() = 0;                                                            // 30
  virtual int32_t Pause() = 0;                                                           // 31
  virtual int32_t Resume() = 0;                                                          // 32
  virtual int32_t SetIndexCallback(IndexCallbackFn callback, int32_t data);              // 33
  virtual int32_t PollIndex();                                                           // 34
  virtual int32_t ListVoices(const char** names, uint32_t ignored, uint16_t* count);     // 35
  virtual int16_t GetVoicePitch(const char* voiceName);                                  // 36
  virtual int32_t GetVoiceVolume(const char* voiceName);                                 // 37
  virtual int32_t GetVoiceSpeed(const char* voiceName);                                  // 38
  virtual const char* GetSynthName();                                                    // 39
  virtual int32_t Open(uint32_t, uint32_t, uint32_t, uint32_t) = 0;                      // 40
  virtual int32_t Close();                                                               // 41
  virtual int32_t AlwaysOne();                                                           // 42
  virtual void IgnoreThree(uint32_t, uint32_t, uint32_t);                                // 43
  virtual int32_t ListLanguages(const char** names, uint32_t ignored, uint16_t* count);  // 44
  virtual int32_t FixedCode(uint32_t ignored);                                           // 45
  virtual void SetOptionA(int32_t value);                                                // 46
  virtual int32_t QueryOptionA();                                                        // 47
  virtual void SetOptionB(int32_t value);                                                // 48
  virtual int32_t QueryOptionB();                                                        // 49
  virtual int32_t LoadSettings(const char* path);                                        // 50
  virtual int32_t IgnoreOne(uint32_t ignored);                                           // 51
  virtual int32_t SetRanges() = 0;                                                       // 52
  virtual int32_t LoadInternalVoices() = 0;                                              // 53
  // The host's one-slot destructor: takes a flags word, destroys, returns the object's address.
  // The object is static, so it is never freed.
  virtual void* DestroyForHost(uint32_t flags);  // 54
  virtual uint16_t GetWordsCapacity();           // 55
  virtual uint32_t GetInterfaceVersion();        // 56
  virtual int32_t RaiseIndex(int32_t value);     // 57

  // Fields, in declaration order.
  uint32_t MaxVolume;
  uint32_t MaxSpeed;
  uint16_t MaxPitch;
  uint32_t MinVolume;
  uint32_t MinSpeed;
  uint16_t MinPitch;
  uint16_t SpeedIncrease;
  uint16_t VolumeIncrease;
  uint16_t PitchIncrease;
  uint32_t Volume;  // default volume
  uint32_t Speed;   // default speed
  uint32_t Pitch;   // default pitch, all 32 bits as read; reported in 16
  uint16_t Punctuation;
  uint16_t UpperCasePitchIncrement;
  char VoiceName[kNameCapacity];
  char Language[kNameCapacity];
  VoiceEntry Voices[kVoiceSlots];
  int32_t UseInternalVoices;  // 0 or 1
  char Languages[kLanguageRows][kNameCapacity];
  int32_t LanguageCount;
  char SynthName[kNameCapacity];
  uint32_t MinWordsInClause;
  uint32_t MaxWordsInClause;
  uint32_t MaxIndexDiff;
  uint16_t WordsCapacity;
  uint16_t WordsForceSpeak;
  uint16_t WordsAverageLength;
  IndexCallbackFn IndexCallback;  // null: no reports
  int32_t IndexCallbackData;      // first argument of every callback
  char ModulePath[kModulePathCapacity];
  int32_t OptionA;
  int32_t OptionB;
  // The system calls the driver makes: the platform's own (kSystemCalls) unless a test hands the
  // object a table of its own.
  const platform::OsCalls* Os;

 protected:
  // Not virtual on purpose (see above); the static object is destroyed once, at unload.
  ~TTSDriver() = default;
};

// The single driver object; set by the TTSDriver constructor.
extern TTSDriver* TheDriver;

// Module-wide result buffer of the three name getters.
constexpr size_t kSharedTextCapacity = 200;
extern char SharedText[kSharedTextCapacity];

// An empty text that nothing writes.
extern const char EmptyText[1];

}  // namespace vz
