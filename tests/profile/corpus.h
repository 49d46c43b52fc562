// The corpus of settings files that two profile readers are held against each other on.
//
// WriteCorpus lays the files out in a folder of their own and writes the list of paths to ask
// about, one a line, relative to that folder with "/" between names. The list also names paths
// where no ordinary file stands: a missing file, a folder, a file inside a missing folder and a
// file "inside" an ordinary file.
#pragma once

#include <string>

namespace profiletest {

// The list's file name inside the corpus folder.
constexpr char kListName[] = "list.txt";

struct CorpusCounts {
  size_t files;  // ordinary files written
  size_t paths;  // entries of the list, files and the other paths together
};

// Replaces whatever stands at dir with a fresh corpus. False, with a message on stderr, when a file
// cannot be written.
bool WriteCorpus(const std::string& dir, CorpusCounts& counts);

}  // namespace profiletest
