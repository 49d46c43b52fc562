// The behaviour of every slot of the operation table, checked on a freshly loaded driver through a
// sequence of states: fresh, after SetRanges, after LoadInternalVoices, after LoadSettings, after a
// failed Open, after Close and after the destructor slot.
#pragma once

#include <string>

#include "module_checks.h"
#include "winkit/checks.h"

namespace slottest {

// The settings files the suite loads, and a path that names no file.
struct SettingsFiles {
  std::string path;         // all seventeen keys, each with a value of its own
  std::string longPath;     // only a voice name longer than its field and a language that fills it
  std::string missingPath;  // names no file
};

// Writes the settings files into the temporary folder. Returns false (with a message) when it
// cannot.
bool WriteSettingsFiles(SettingsFiles* files);
void RemoveSettingsFiles(const SettingsFiles& files);

// Runs every check on `driver`, which must be freshly loaded.
void RunSlotSuite(const LoadedDriver& driver, const SettingsFiles& files, winkit::CheckLog& log);

}  // namespace slottest
