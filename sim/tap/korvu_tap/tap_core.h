// What the pass-through card library decides without asking the system: its settings file, the
// record's name and size bound, and how a text from outside is shown in the record. Plain C++, so
// that the native tests check it; platform_win32.cpp does the loading and the files.
//
// The settings file, korvu-tap.ini beside the tap, is optional. In UTF-8 (a byte-order mark is
// allowed; platform_win32.cpp turns a UTF-16 file into UTF-8 first):
//
//   [Tap]
//   CardFolder=C:\Program Files\Korvu      the folder of the real korvudll.dll (a full path)
//   RecordLimit=1048576                    the record's size bound in bytes (lower only)
//
// Blank lines and lines starting with ';' or '#' are skipped; names are matched without regard to
// case; a value may stand in double quotation marks. Anything else (another section, another key,
// a key twice, a relative folder, a bound out of range) makes the whole file unusable: the tap
// then uses no card, and its record says which line was wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvu_language/record.h"

namespace korvu::tap {

// The record's size bound when the settings do not lower it. A screen reader sends one line of
// about twelve bytes per character spoken: 64 MiB hold a working day of speech, and are small
// beside a temporary folder's disk.
inline constexpr std::uint64_t kDefaultRecordLimit = 64ull * 1024 * 1024;
// The lowest bound the settings may set: room for the notes and some calls.
inline constexpr std::uint64_t kMinRecordLimit = 4096;
// A settings file longer than this is not read: a real one has two lines.
inline constexpr std::size_t kMaxSettingsBytes = 4096;
// Room kept at the end of the record for the note that it stopped, and the most a note takes.
inline constexpr std::size_t kNoteRoom = 512;
inline constexpr std::size_t kMaxNoteText = 400;

inline constexpr char kSettingsName[] = "korvu-tap.ini";

struct Settings {
  std::string card_folder;  // UTF-8; empty for the system folder
  std::uint64_t record_limit = kDefaultRecordLimit;
  std::string problem;  // empty when the file can be used; else what is wrong, in shown form
};

// Reads the settings file's text (UTF-8).
Settings ParseSettings(std::string_view text);

// Whether a folder name is a full path: a drive, a colon and a separator, or a network name
// (two separators). A relative name would depend on the screen reader's current folder.
bool IsFullPath(std::string_view path);

// Text from outside (a path, a line of the settings file) as the record shows it: printable ASCII
// as it is, every other character as <U+XXXX>, a byte that is not UTF-8 as <0xNN>; cut to
// kMaxNoteText bytes with "..." at the end.
std::string Shown(std::string_view utf8);

struct Stamp {
  unsigned year, month, day, hour, minute, second;
};

// The record's file name: korvu-tap-YYYYMMDD-HHMMSS-<process id>.record, with -<attempt> before
// ".record" from the second attempt on (when a record of that name already exists).
std::string RecordName(const Stamp& stamp, std::uint32_t process_id, unsigned attempt);

// The record: lines in the simulated card's format (korvu_language/record.h), and notes of the
// tap's own ("tap: ..."), which korvu-trace shows as lines that are not record lines. It never
// grows past its limit: when a line would leave less than kNoteRoom, a last note says that the
// record stopped, and nothing more is written. A failed write stops it too. Nothing here throws.
class Record {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    // Writes all of the bytes; false when that failed.
    virtual bool Write(std::string_view bytes) = 0;
  };

  Record(Sink* sink, std::uint64_t limit) : sink_(sink), limit_(limit) {}

  void Add(const trace::Event& event) noexcept;
  void Note(std::string_view text) noexcept;

  bool stopped() const { return stopped_; }
  std::uint64_t written() const { return written_; }

 private:
  void Line(std::string line) noexcept;
  bool Put(std::string_view bytes) noexcept;

  Sink* sink_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  bool stopped_ = false;
};

}  // namespace korvu::tap
