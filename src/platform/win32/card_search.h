// Where the Windows driver looks for the card maker's library, as a list that others can read.
//
// LoadCardLibrary walks this list; a tool that tells a user why the card is not found walks the
// same list, made by the same code, and reports each place in turn. Nothing here uses the heap.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vz::platform {

// The places searched, in the order they are searched.
enum class CardPlace : uint8_t {
  kBesideDriver,   // the folder of the driver module
  kBesideProgram,  // the folder of the host program
  kSystemFolder,   // the system folder
};
constexpr uint32_t kCardPlaceCount = 3;

enum class CardCandidateState : uint8_t {
  kUsable,       // path holds the library's full file name, to be loaded from there
  kNoFolder,     // the folder's name could not be had whole; path is empty
  kNotFullPath,  // the folder's name is no full path; path holds the folder
  kTooLong,      // the folder's name and the library's do not fit the loader's limit together;
                 // path holds the folder
};

struct CardCandidate {
  CardPlace place;
  CardCandidateState state;
  wchar_t path[kPathCapacity];  // always ended by a NUL
};

// Fills one candidate per place, in the search order. driverModule is the module whose folder is
// searched first (an HMODULE; null: none, and that place has no folder). programFolder names the
// folder searched second; null takes the folder of the process's own program file.
void CardCandidates(void* driverModule, const wchar_t* programFolder,
                    CardCandidate (&candidates)[kCardPlaceCount]);

// Loads the library at a usable candidate's path exactly as the driver loads its card. Null when
// it does not load; the system's reason is then the thread's last error.
LibraryHandle LoadCardAt(const wchar_t* path);

}  // namespace vz::platform
