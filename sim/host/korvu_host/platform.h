// The few system calls the host simulator makes, one file per platform behind this interface:
// platform_win32.cpp (the wide-character calls: LoadLibraryExW and friends) and
// platform_posix.cpp (dlopen and friends). The rest of the host is platform-free and calls only
// these. Every file name the host holds is UTF-8; on Windows each is turned into the wide form
// the system names the file by, so that a name outside the ANSI code page never becomes a
// look-alike.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace korvu::host::platform {

// An opaque handle of a loaded library; null means none.
using LibraryHandle = void*;

// The program's arguments after its name, in UTF-8. On Windows they are taken from the command
// line as the system holds it, in wide characters (argv is not used); elsewhere argv as it is.
std::vector<std::string> Arguments(int argc, char** argv);

// The absolute form of a file name, as the system resolves it against the current folder. When it
// cannot be resolved the name is returned unchanged, and loading it will say why.
std::string FullPath(const std::string& path);

// Loads the library at exactly this file name (callers pass a full path, so the system's library
// search plays no part). Returns null and sets *error to the system's reason when it fails.
LibraryHandle LoadLibraryAt(const std::string& path, std::string* error);

// The address of the export with this name, or null when the library has none by that name.
void* FindExport(LibraryHandle library, const char* name);

// The address of the export with this name of the card library loaded in this process under the
// card's own name (korvudll.dll, korvudll.so), wherever it was loaded from; null when none is
// loaded or it has no export by that name. The library stays loaded only as long as whoever
// loaded it wants.
void* FindCardExport(const char* name);

// Releases a library that LoadLibraryAt returned.
void UnloadLibrary(LibraryHandle library);

// Waits about this long; 0 returns at once.
void SleepMilliseconds(unsigned milliseconds);

// Sets an environment variable of this process, where libraries loaded later (the simulated card
// reads its record and trace files from the environment when it is loaded) will see it. An empty
// value removes the variable. False when the system refuses.
bool SetEnvironment(const std::string& name, const std::string& value);

// Opens a file as std::fopen does (mode "rb", "wb", ...), by its wide name on Windows. Null, with
// the system's reason in *error when given, when it cannot be opened.
std::FILE* OpenFile(const std::string& path, const char* mode, std::string* error = nullptr);

// What a name stands for, without opening it.
enum class FileKind {
  kMissing,    // nothing by that name (or a folder on the way is missing)
  kRegular,    // a regular file
  kDirectory,  // a folder
  kOther,      // a device, a pipe, a socket: something that is not a file on a disk
};
FileKind KindOf(const std::string& path);

// Makes `path` an empty regular file, creating it when needed, for another part of the process
// (the simulated card) to append to. Refuses, with the reason in *error, anything that is not a
// regular file or that is the same file as this program's standard output or error stream, which
// the host would otherwise read back or write over.
bool EmptyRegularFile(const std::string& path, std::string* error);

// The 8-bit form in which a library that takes 8-bit names (the driver's LoadSettings, the
// simulated card's files) is given this name: the name itself on POSIX, the ANSI code page's form
// on Windows. Nothing when that code page has no exact form of it: the library would be handed a
// look-alike (a best fit such as O for Ω, or ?) that names another file.
std::optional<std::string> EightBitForm(const std::string& path);

// The reason the last failed file call gave (errno's text), for the messages of callers that use
// the C library's streams.
std::string LastFileError();

// Writes text to a stream of the C library as a reader sees it: to a console in wide characters
// (a name outside the ANSI code page reads right there), elsewhere as it is (UTF-8). False when
// it cannot be written.
bool WriteText(std::FILE* stream, const std::string& text);

// --- The card library's search, as the driver makes it (the check step)

// One place the driver looks for the card library, in the driver's own order.
struct CardPlace {
  enum class State {
    kSearched,     // the driver loads `path` from here when it is there
    kNoFolder,     // the folder's name could not be had
    kNotFullPath,  // the folder's name is no full path: the driver does not search it
    kTooLong,      // the library's full name there is too long for the driver: not searched
  };
  std::string where;   // "beside the driver", "beside the host program", "in the system folder"
  std::string folder;  // the folder's name as the system gives it
  std::string path;    // the library's full file name there
  State state = State::kNoFolder;
};

// The places the driver loaded as `driver` searches for its card, made by the driver's own
// platform code, with `program_folder` as the host program's folder (nothing: this program's
// own). Nothing when this build has no such search (the native build).
std::optional<std::vector<CardPlace>> CardSearch(LibraryHandle driver,
                                                 const std::optional<std::string>& program_folder);

// Loads the library at `path` exactly as the driver loads its card. Null, with the system's
// reason in *error, when it does not load.
LibraryHandle LoadCardLibraryAt(const std::string& path, std::string* error);

// The system folder's name; "" when it cannot be had.
std::string SystemFolder();

// The libraries the system's loader takes from its own list (Windows' KnownDLLs), lower case;
// at most a few hundred names are read.
std::vector<std::string> KnownLibraries();

}  // namespace korvu::host::platform
