// Private-profile reading for POSIX, answering as the Windows calls do.
//
// The file is streamed once, byte by byte, through fixed state: the bytes are decoded into UTF-16
// code units as Windows decodes the file and handed to one scanner for each key asked, which
// compares names as they are read and writes the wanted text straight into the caller's buffer, so
// no line length limits what is found. A scanner stops at the first key of the wanted name in the
// first section of the wanted name, or when that section ends; the reading stops when every
// scanner has stopped.
//
// How a file reads:
// - A file that begins with the UTF-8 byte-order mark is UTF-8; one that begins with the UTF-16
//   mark (FF FE or FE FF) is UTF-16 in that byte order; any other file is ANSI text in
//   Windows-1252. Names and values are compared and trimmed as code units; a text read from a
//   UTF-8 or UTF-16 file comes back converted to Windows-1252 (see windows_1252.h), while an
//   integer is read from the code units themselves, so a character outside ASCII is never a
//   digit, sign or blank there. Windows uses the system's ANSI code page where this reader always
//   uses Windows-1252, the page of Western systems.
// - An odd last byte of a UTF-16 file is dropped. (Read under Wine, it makes a character with a
//   byte from past the end of the file, which varies from read to read: there is no answer to
//   match.)
// - Malformed UTF-8 turns into U+FFFD ("?") as Windows decodes it: a byte that starts no sequence
//   is one; a sequence broken by a byte that does not continue it is one for the bytes up to the
//   point where it was found broken (an overlong, surrogate or too-large start is found after its
//   second byte), and the breaking byte is read afresh; a sequence that the end of the file cuts
//   short is one, whatever its bytes.
// - A line ends at LF or CR; the last line needs neither.
// - Blanks are space, tab, vertical tab, form feed and Ctrl-Z; they are dropped around names and
//   values. Section and key names compare without regard to ASCII case; other characters compare
//   exactly.
// - A line whose first non-blank is "[" and that holds a "]" is a section header; the name lies
//   between the "[" and the line's last "]", blanks around it dropped, and text after that "]" is
//   ignored. Without a "]" the line is an ordinary entry line.
// - An entry line splits at its first "="; a line without "=" names a key that has no value, which
//   reads as absent. A ";" or "#" line is an entry like any other (no key of the driver starts so).
// - Entries before the first header belong to a section whose name is empty.
// - Only the first section of the wanted name is searched; in it the first key of the wanted name
//   decides, even one without a value.
// - A NUL ends a name or a value where it stands (the rest of the line still counts for the "="
//   and "]" that split and close it).
// - A value that begins and ends with the same quote (" or '), two characters at least, loses both
//   quotes. When such a value exactly fills the buffer (content length plus the closing quote
//   equals the capacity), its last content character is dropped too, as Windows does.
// - The fallback text loses trailing spaces (all but the first character) and, when the file could
//   be opened or is simply missing from an existing folder, is unquoted the same way as a value.
//   For a folder, a missing folder or an unreadable file it is copied as given.
// - A file larger than kMaxProfileSize, and anything that is not a regular file (a folder, a FIFO,
//   a device), is read as an unreadable file, without a byte read: the file is opened without
//   waiting and its kind and size are checked first. A file that grows past the bound while it is
//   read is read no further and counts as unreadable too.
// - An integer is read from the first 29 characters of the text: leading control characters and
//   blanks skipped, one optional sign, then "0x", "0o" or "0b" (lower case) selects base 16, 8 or
//   2, and digits are taken up to the first character that is not one, modulo 2^32. An empty text
//   gives the fallback.
// - A path without a folder is taken relative to the current folder.
#include "platform/posix/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/posix/windows_1252.h"

namespace vz::posix {
namespace {

using Unit = char16_t;  // a UTF-16 code unit, as Windows holds the file's text

// Characters the integer read looks at: the text read is asked for one more than this.
constexpr uint32_t kIntegerDigits = 29;
constexpr size_t kChunkSize = 4096;
// Reads answered in one pass; a longer list takes one pass for each this many. The driver asks 17.
constexpr uint32_t kReadsPerPass = 32;
constexpr Unit kReplacement = 0xFFFD;  // what malformed UTF-8 decodes to

bool IsBlank(Unit c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

// Blanks that are dropped around the names asked for: the file's blanks and the line ends.
bool IsNameBlank(unsigned char c) {
  return IsBlank(c) || c == '\r' || c == '\n';
}

Unit FoldCase(Unit c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c - 'A' + 'a') : c;
}

// A name asked for, blanks around it dropped.
struct Wanted {
  const unsigned char* text;
  uint64_t length;
};

Wanted TrimName(const char* name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  while (*p != 0 && IsNameBlank(*p)) {
    ++p;
  }
  uint64_t length = std::strlen(reinterpret_cast<const char*>(p));
  while (length > 0 && IsNameBlank(p[length - 1])) {
    --length;
  }
  return Wanted{p, length};
}

// Compares a name arriving one code unit at a time with the wanted one (whose bytes are
// Windows-1252). Blanks after the last non-blank so far are held back: they count only if a
// non-blank follows. A NUL ends the name.
class NameMatcher {
 public:
  void Start(Wanted wanted) {
    wanted_ = wanted;
    kept_ = 0;
    held_ = 0;
    keptDiffers_ = false;
    heldDiffers_ = false;
    ended_ = false;
  }

  void Put(Unit c) {
    if (ended_) {
      return;
    }
    if (c == 0) {
      KeepHeld();
      ended_ = true;
      return;
    }
    if (IsBlank(c)) {
      heldDiffers_ = heldDiffers_ || Differs(kept_ + held_, c);
      ++held_;
      return;
    }
    KeepHeld();
    keptDiffers_ = keptDiffers_ || Differs(kept_, c);
    ++kept_;
  }

  // Whether the name read so far, less its trailing blanks, is the wanted one.
  bool Matches() const { return !keptDiffers_ && kept_ == wanted_.length; }

  // Whether no more of the name can make it the wanted one.
  bool CannotMatch() const { return keptDiffers_; }

 private:
  bool Differs(uint64_t index, Unit c) const {
    return index >= wanted_.length ||
           FoldCase(windows1252::UnitOf(wanted_.text[index])) != FoldCase(c);
  }

  void KeepHeld() {
    keptDiffers_ = keptDiffers_ || heldDiffers_;
    kept_ += held_;
    held_ = 0;
    heldDiffers_ = false;
  }

  Wanted wanted_{nullptr, 0};
  uint64_t kept_ = 0;
  uint64_t held_ = 0;
  bool keptDiffers_ = false;
  bool heldDiffers_ = false;
  bool ended_ = false;
};

// How a text's code units become the bytes handed back.
enum class Conversion {
  kText,     // to Windows-1252, closest forms and "?" for what it lacks
  kInteger,  // ASCII as it is, anything else a byte that no number reading takes for a digit,
             // sign or blank (Windows reads integers from the code units themselves)
};

uint8_t Convert(Unit c, Conversion conversion) {
  if (conversion == Conversion::kInteger) {
    return c < 0x80 ? static_cast<uint8_t>(c) : windows1252::kUnmapped;
  }
  return windows1252::ByteOf(c);
}

// Builds a text in the caller's buffer as its code units arrive, cut to the capacity less one.
// The first unit is kept aside and the rest written from out[0], so that a quoted text needs no
// second pass; an unquoted one is shifted right by one at the end. Held-back blanks are written
// where they would go but count only once a non-blank follows.
class TextBuilder {
 public:
  // Begins a text in out (capacity > 0 bytes).
  void Start(char* out, uint32_t capacity, Conversion conversion) {
    out_ = out;
    room_ = capacity - 1;
    conversion_ = conversion;
    Restart();
  }

  void Restart() {
    length_ = 0;
    held_ = 0;
    ended_ = false;
  }

  // blank: whether the unit is dropped if nothing but blanks follows it.
  void Put(Unit c, bool blank) {
    if (ended_) {
      return;
    }
    if (c == 0) {
      KeepHeld();
      ended_ = true;
      return;
    }
    if (length_ == 0 && held_ == 0) {
      first_ = c;
      last_ = c;
      length_ = 1;
      return;
    }
    const uint64_t index = length_ - 1 + held_;
    if (index < room_) {
      out_[index] = static_cast<char>(Convert(c, conversion_));
    }
    if (blank) {
      ++held_;
      return;
    }
    length_ += held_ + 1;
    held_ = 0;
    last_ = c;
  }

  // Ends the text; a text in matching quotes loses them when unquote is set.
  void Finish(bool unquote) {
    const uint64_t capacity = static_cast<uint64_t>(room_) + 1;
    if (length_ == 0) {
      out_[0] = '\0';
      return;
    }
    const uint64_t rest = length_ - 1;  // units after the first
    if (unquote && (first_ == '"' || first_ == '\'') && length_ >= 2 && last_ == first_) {
      // The text between the quotes, then the closing quote, cut to the capacity less one; when it
      // all fits, the closing quote (the last unit kept) goes.
      uint64_t kept = rest < room_ ? rest : room_;
      if (capacity >= rest && kept > 0) {
        --kept;
      }
      out_[kept] = '\0';
      return;
    }
    const uint64_t total = length_ < room_ ? length_ : room_;
    if (total > 0) {
      std::memmove(out_ + 1, out_, static_cast<size_t>(total - 1));
      out_[0] = static_cast<char>(Convert(first_, conversion_));
    }
    out_[total] = '\0';
  }

 private:
  // A NUL keeps the blanks before it: the text then ends in a blank, which is never a quote.
  void KeepHeld() {
    if (held_ > 0) {
      length_ += held_;
      held_ = 0;
      last_ = ' ';
    }
  }

  char* out_ = nullptr;
  uint32_t room_ = 0;
  Conversion conversion_ = Conversion::kText;
  uint64_t length_ = 0;  // units kept, the first included
  uint64_t held_ = 0;    // blanks held back after them
  Unit first_ = 0;
  Unit last_ = 0;
  bool ended_ = false;
};

// Turns the file's bytes into code units. The encoding is decided by the first bytes: the UTF-8
// mark, a UTF-16 mark in either byte order, or neither (ANSI). Units go to the sink, which
// answers false once it needs no more.
template <typename Sink>
class Decoder {
 public:
  explicit Decoder(Sink& sink) : sink_(sink) {}

  bool Feed(uint8_t byte) {
    switch (encoding_) {
      case Encoding::kUndecided:
        return Decide(byte);
      case Encoding::kAnsi:
        return sink_.Step(windows1252::UnitOf(byte));
      case Encoding::kUtf16Little:
      case Encoding::kUtf16Big:
        return FeedUtf16(byte);
      case Encoding::kUtf8:
        return FeedUtf8(byte);
    }
    return false;
  }

  // The end of the file: bytes still held are read as they stand. False once the sink needs no
  // more.
  bool Finish() {
    switch (encoding_) {
      case Encoding::kUndecided:
        encoding_ = Encoding::kAnsi;
        for (size_t i = 0; i < heldCount_; ++i) {
          if (!sink_.Step(windows1252::UnitOf(held_[i]))) {
            return false;
          }
        }
        return true;
      case Encoding::kUtf8:
        // A sequence that the end cuts short is one malformed character, whatever its bytes.
        return heldCount_ == 0 || sink_.Step(kReplacement);
      case Encoding::kAnsi:
      case Encoding::kUtf16Little:
      case Encoding::kUtf16Big:
        return true;  // an odd last byte of UTF-16 is dropped
    }
    return true;
  }

 private:
  enum class Encoding { kUndecided, kAnsi, kUtf8, kUtf16Little, kUtf16Big };

  static constexpr uint8_t kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
  static constexpr uint8_t kUtf16LittleMark[2] = {0xFF, 0xFE};
  static constexpr uint8_t kUtf16BigMark[2] = {0xFE, 0xFF};

  // Whether the bytes held start the mark.
  template <size_t N>
  bool HeldStart(const uint8_t (&mark)[N]) const {
    if (heldCount_ > N) {
      return false;
    }
    for (size_t i = 0; i < heldCount_; ++i) {
      if (held_[i] != mark[i]) {
        return false;
      }
    }
    return true;
  }

  bool Decide(uint8_t byte) {
    held_[heldCount_++] = byte;
    if (heldCount_ == sizeof kUtf8Mark && HeldStart(kUtf8Mark)) {
      return Begin(Encoding::kUtf8);
    }
    if (heldCount_ == sizeof kUtf16LittleMark && HeldStart(kUtf16LittleMark)) {
      return Begin(Encoding::kUtf16Little);
    }
    if (heldCount_ == sizeof kUtf16BigMark && HeldStart(kUtf16BigMark)) {
      return Begin(Encoding::kUtf16Big);
    }
    if (HeldStart(kUtf8Mark) || HeldStart(kUtf16LittleMark) || HeldStart(kUtf16BigMark)) {
      return true;  // still the start of a mark
    }
    // No mark: the bytes held so far are ANSI text.
    encoding_ = Encoding::kAnsi;
    const size_t count = heldCount_;
    heldCount_ = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!sink_.Step(windows1252::UnitOf(held_[i]))) {
        return false;
      }
    }
    return true;
  }

  bool Begin(Encoding encoding) {
    encoding_ = encoding;
    heldCount_ = 0;
    return true;
  }

  bool FeedUtf16(uint8_t byte) {
    if (heldCount_ == 0) {
      held_[heldCount_++] = byte;
      return true;
    }
    heldCount_ = 0;
    const uint8_t first = held_[0];
    const Unit unit = encoding_ == Encoding::kUtf16Little ? static_cast<Unit>(first | (byte << 8))
                                                          : static_cast<Unit>((first << 8) | byte);
    return sink_.Step(unit);
  }

  // The number of bytes that follow a first byte of UTF-8; 0 when it starts no sequence.
  static size_t FollowingBytes(uint8_t first) {
    if (first >= 0xC2 && first <= 0xDF) {
      return 1;
    }
    if (first >= 0xE0 && first <= 0xEF) {
      return 2;
    }
    if (first >= 0xF0 && first <= 0xF4) {
      return 3;
    }
    return 0;
  }

  // A byte of UTF-8. A sequence is decided once all its bytes are in; the bytes after the point
  // where it was found broken are then read afresh.
  bool FeedUtf8(uint8_t byte) {
    if (heldCount_ == 0) {
      if (byte < 0x80) {
        return sink_.Step(byte);
      }
      if (FollowingBytes(byte) == 0) {
        return sink_.Step(kReplacement);
      }
    }
    held_[heldCount_++] = byte;
    if (heldCount_ < 1 + FollowingBytes(held_[0])) {
      return true;
    }
    uint8_t sequence[sizeof held_];
    const size_t length = heldCount_;
    std::memcpy(sequence, held_, length);
    heldCount_ = 0;
    uint32_t codePoint = 0;
    const size_t used = DecodeUtf8(sequence, length - 1, codePoint);
    if (!StepCodePoint(used == length ? codePoint : kReplacement)) {
      return false;
    }
    for (size_t i = used; i < length; ++i) {
      if (!FeedUtf8(sequence[i])) {
        return false;
      }
    }
    return true;
  }

  // Decodes a whole sequence (its first byte and `following` more). Returns the number of bytes
  // that make the character, or fewer when the sequence is broken: those then make one U+FFFD.
  static size_t DecodeUtf8(const uint8_t* bytes, size_t following, uint32_t& codePoint) {
    static constexpr uint8_t kFirstMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    uint32_t value = bytes[0] & kFirstMask[following];
    size_t used = 1;
    if (following == 3) {
      const uint32_t next = bytes[used] ^ 0x80u;
      if (next >= 0x40) {
        return used;
      }
      value = (value << 6) | next;
      ++used;
      if (value < 0x10 || value >= 0x110) {
        return used;  // overlong, or past U+10FFFF
      }
    }
    if (following >= 2) {
      const uint32_t next = bytes[used] ^ 0x80u;
      if (next >= 0x40) {
        return used;
      }
      value = (value << 6) | next;
      ++used;
      if (value < 0x20 || (value >= 0x360 && value < 0x380)) {
        return used;  // overlong, or a surrogate
      }
    }
    const uint32_t next = bytes[used] ^ 0x80u;
    if (next >= 0x40) {
      return used;
    }
    value = (value << 6) | next;
    ++used;
    if (value < 0x80) {
      return used - 1;  // overlong: never whole
    }
    codePoint = value;
    return used;
  }

  bool StepCodePoint(uint32_t codePoint) {
    if (codePoint <= 0xFFFF) {
      return sink_.Step(static_cast<Unit>(codePoint));
    }
    const uint32_t offset = codePoint - 0x10000;
    return sink_.Step(static_cast<Unit>(0xD800 | (offset >> 10))) &&
           sink_.Step(static_cast<Unit>(0xDC00 | (offset & 0x3FF)));
  }

  Sink& sink_;
  Encoding encoding_ = Encoding::kUndecided;
  uint8_t held_[4] = {};
  size_t heldCount_ = 0;
};

enum class Found : uint8_t { kNothing, kKeyWithoutValue, kValue };

// Finds section/key in a stream of code units, writing the value into a TextBuilder.
class Scanner {
 public:
  // Begins a search; the value goes into text.
  void Start(Wanted section, Wanted key, TextBuilder* text) {
    *this = Scanner();
    section_ = section;
    key_ = key;
    text_ = text;
    inSection_ = section.length == 0;
    StartLine();
  }

  // Takes one code unit of the file; false once the answer is known.
  bool Step(Unit c) {
    if (c == '\n' || c == '\r') {
      EndLine();
      return !done_;
    }
    if (!lineStarted_) {
      if (IsBlank(c)) {
        return true;
      }
      lineStarted_ = true;
      header_ = c == '[';
      if (header_) {
        headerName_.Start(section_);
      }
      // In the wanted section the line may also be an entry (a "[" line without "]" is one).
      if (inSection_) {
        entry_ = Entry::kName;
        keyName_.Start(key_);
        text_->Restart();
      } else {
        entry_ = Entry::kIgnored;
      }
      StepEntry(c);
      return true;
    }
    if (header_) {
      StepHeader(c);
    }
    StepEntry(c);
    return true;
  }

  // Ends the file (and so its last line).
  void Finish() {
    if (!done_) {
      EndLine();
    }
  }

  Found Result() const { return found_; }

  // Whether nothing but the line's end can change this scanner: an entry it does not look at
  // (outside its section, or of another key), or, outside its section, a header line whose name
  // can no longer be the wanted one at any "]" and was not at an earlier one.
  bool WaitsForLineEnd() const {
    return lineStarted_ && entry_ == Entry::kIgnored &&
           (!header_ || (!inSection_ && !headerMatchesAtClose_ && headerName_.CannotMatch()));
  }

 private:
  enum class Entry : uint8_t { kNone, kName, kValueStart, kValue, kIgnored };

  void StartLine() {
    lineStarted_ = false;
    header_ = false;
    headerNameStarted_ = false;
    closed_ = false;
    headerMatchesAtClose_ = false;
    entry_ = Entry::kNone;
  }

  void StepHeader(Unit c) {
    if (c == ']') {
      closed_ = true;
      headerMatchesAtClose_ = headerName_.Matches();
      headerNameStarted_ = true;
      headerName_.Put(c);  // a later "]" may close the name instead
      return;
    }
    if (!headerNameStarted_ && IsBlank(c)) {
      return;
    }
    headerNameStarted_ = true;
    headerName_.Put(c);
  }

  void StepEntry(Unit c) {
    switch (entry_) {
      case Entry::kName:
        if (c == '=') {
          entry_ = keyName_.Matches() ? Entry::kValueStart : Entry::kIgnored;
        } else {
          keyName_.Put(c);
          if (keyName_.CannotMatch()) {
            entry_ = Entry::kIgnored;  // another key, with or without "=" to come
          }
        }
        return;
      case Entry::kValueStart:
        if (IsBlank(c)) {
          return;
        }
        entry_ = Entry::kValue;
        text_->Put(c, false);
        return;
      case Entry::kValue:
        text_->Put(c, IsBlank(c));
        return;
      case Entry::kNone:
      case Entry::kIgnored:
        return;
    }
  }

  void EndLine() {
    if (!lineStarted_) {
      return;
    }
    if (header_ && closed_) {
      if (inSection_) {
        done_ = true;  // the first section of the wanted name has ended without the key
        return;
      }
      inSection_ = headerMatchesAtClose_;
    } else if (entry_ == Entry::kName && keyName_.Matches()) {
      found_ = Found::kKeyWithoutValue;
      done_ = true;
      return;
    } else if (entry_ == Entry::kValueStart || entry_ == Entry::kValue) {
      found_ = Found::kValue;
      done_ = true;
      return;
    }
    StartLine();
  }

  Wanted section_{nullptr, 0};
  Wanted key_{nullptr, 0};
  TextBuilder* text_ = nullptr;
  NameMatcher headerName_;
  NameMatcher keyName_;
  Entry entry_ = Entry::kNone;
  Found found_ = Found::kNothing;
  bool inSection_ = false;
  bool lineStarted_ = false;
  bool header_ = false;
  bool headerNameStarted_ = false;
  bool closed_ = false;
  bool headerMatchesAtClose_ = false;
  bool done_ = false;
};

// The scanners of one pass, fed the same code units: a scanner that knows its answer gets no more,
// and the pass ends once every one knows. Once every scanner waits for the line's end, the rest of
// the line goes to none of them (it would change nothing).
class ScannerSet {
 public:
  ScannerSet(Scanner* scanners, bool* done, uint32_t count)
      : scanners_(scanners), done_(done), count_(count) {}

  bool Step(Unit c) {
    const bool lineEnd = c == '\n' || c == '\r';
    if (skipping_ && !lineEnd) {
      return true;
    }
    bool more = false;
    bool waiting = true;
    for (uint32_t i = 0; i < count_; ++i) {
      if (!done_[i]) {
        done_[i] = !scanners_[i].Step(c);
        more = more || !done_[i];
        waiting = waiting && (done_[i] || scanners_[i].WaitsForLineEnd());
      }
    }
    skipping_ = waiting && !lineEnd;
    return more;
  }

  // The end of the file, for every scanner still reading.
  void Finish() {
    for (uint32_t i = 0; i < count_; ++i) {
      if (!done_[i])
        scanners_[i].Finish();
    }
  }

 private:
  Scanner* scanners_;
  bool* done_;
  uint32_t count_;
  bool skipping_ = false;
};

enum class FileState { kRead, kMissing, kUnreadable };

// Whether the folder part of path names an existing folder (a path without one means the current
// folder).
bool FolderExists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    return true;
  }
  const size_t length = static_cast<size_t>(slash - path);
  if (length == 0) {
    return true;  // the root folder
  }
  char folder[PATH_MAX];
  if (length >= sizeof folder) {
    return false;
  }
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  struct stat info;
  return stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

bool AboveBound(off_t size) {
  return size < 0 || static_cast<uint64_t>(size) > kMaxProfileSize;
}

// Streams the file through the decoder into the scanners. kMissing: no such file in an existing
// folder. A FIFO, a device, a folder and a file above the size bound are kUnreadable, and nothing
// of them is read; the file is opened without waiting, so that opening a FIFO cannot block.
FileState ScanFile(const char* path, Decoder<ScannerSet>& decoder, ScannerSet& scanners,
                   ReadCall readCall) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return (errno == ENOENT && FolderExists(path)) ? FileState::kMissing : FileState::kUnreadable;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || AboveBound(info.st_size)) {
    close(fd);
    return FileState::kUnreadable;
  }
  uint8_t chunk[kChunkSize];
  uint64_t total = 0;
  bool more = true;
  while (more) {
    if (total == kMaxProfileSize) {
      // The file has reached the bound: read no further, and if it has grown beyond it since it
      // was opened, it counts as absent.
      if (fstat(fd, &info) != 0 || AboveBound(info.st_size)) {
        close(fd);
        return FileState::kUnreadable;
      }
      break;
    }
    const uint64_t room = kMaxProfileSize - total;
    const ssize_t got = readCall(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // end of file, or a read error taken as the end
    }
    total += static_cast<uint64_t>(got);
    for (ssize_t i = 0; i < got && more; ++i) {
      more = decoder.Feed(chunk[i]);
    }
  }
  if (more && decoder.Finish()) {
    scanners.Finish();
  }
  close(fd);
  return FileState::kRead;
}

// Where a file's bytes come from: a path, bytes in memory, or nothing (no path given).
struct Source {
  enum Kind { kNothing, kFile, kMemory } kind;
  const char* path;      // kFile
  ReadCall readCall;     // kFile
  const uint8_t* bytes;  // kMemory
  size_t size;           // kMemory
};

FileState Scan(const Source& source, Decoder<ScannerSet>& decoder, ScannerSet& scanners) {
  switch (source.kind) {
    case Source::kNothing:
      return FileState::kUnreadable;
    case Source::kFile:
      return ScanFile(source.path, decoder, scanners, source.readCall);
    case Source::kMemory:
      break;
  }
  if (source.size > kMaxProfileSize) {
    return FileState::kUnreadable;
  }
  bool more = true;
  for (size_t i = 0; i < source.size && more; ++i) {
    more = decoder.Feed(source.bytes[i]);
  }
  if (more && decoder.Finish()) {
    scanners.Finish();
  }
  return FileState::kRead;
}

// A read as the scanner fills it: integers go through a text of their first characters.
struct Pending {
  char digits[kIntegerDigits + 1];
  TextBuilder text;
};

// A number as Windows reads it from the (at most 29) characters of its text.
uint32_t ParseInteger(const char* text, uint32_t fallback) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (*p == 0) {
    return fallback;
  }
  while (*p != 0 && *p <= ' ') {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
    base = p[1] == 'x' ? 16 : (p[1] == 'o' ? 8 : 2);
    p += 2;
  }
  uint32_t value = 0;
  for (;; ++p) {
    uint32_t digit = 0;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<uint32_t>(*p - '0');
    } else if (*p >= 'a' && *p <= 'z') {
      digit = static_cast<uint32_t>(*p - 'a' + 10);
    } else if (*p >= 'A' && *p <= 'Z') {
      digit = static_cast<uint32_t>(*p - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) {
      break;
    }
    value = value * base + digit;  // unsigned: wraps modulo 2^32
  }
  return negative ? 0u - value : value;
}

// Ends one read: the value found, or the fallback (whose trailing spaces go, and which is unquoted
// as a value is unless the file could not be read).
void Answer(platform::ProfileRead& read, TextBuilder& text, bool found, FileState state) {
  const bool integer = read.value == platform::ProfileValue::kInteger;
  if (found) {
    text.Finish(true);
    return;
  }
  const char* given = integer || read.fallbackText == nullptr ? "" : read.fallbackText;
  size_t length = std::strlen(given);
  while (length > 1 && given[length - 1] == ' ') {
    --length;
  }
  text.Restart();
  for (size_t i = 0; i < length; ++i) {
    text.Put(windows1252::UnitOf(static_cast<uint8_t>(given[i])), false);
  }
  text.Finish(state != FileState::kUnreadable);
}

// Reads kReadsPerPass or fewer of the list in one pass over the source.
void ReadPass(const Source& source, platform::ProfileRead* reads, uint32_t count) {
  Pending pending[kReadsPerPass];
  Scanner scanners[kReadsPerPass];
  bool done[kReadsPerPass];
  for (uint32_t i = 0; i < count; ++i) {
    platform::ProfileRead& read = reads[i];
    const bool integer = read.value == platform::ProfileValue::kInteger;
    if (integer) {
      pending[i].text.Start(pending[i].digits, sizeof pending[i].digits, Conversion::kInteger);
    } else if (read.text != nullptr && read.capacity > 0) {
      pending[i].text.Start(read.text, read.capacity, Conversion::kText);
    }
    // A read without names, or without room for its text, takes no part in the pass.
    done[i] = read.section == nullptr || read.key == nullptr ||
              (!integer && (read.text == nullptr || read.capacity == 0));
    if (!done[i]) {
      scanners[i].Start(TrimName(read.section), TrimName(read.key), &pending[i].text);
    }
  }
  ScannerSet set(scanners, done, count);
  Decoder<ScannerSet> decoder(set);
  const FileState state = Scan(source, decoder, set);
  for (uint32_t i = 0; i < count; ++i) {
    platform::ProfileRead& read = reads[i];
    const bool integer = read.value == platform::ProfileValue::kInteger;
    if (!integer && (read.text == nullptr || read.capacity == 0)) {
      continue;
    }
    const bool named = read.section != nullptr && read.key != nullptr;
    const bool found =
        named && state != FileState::kUnreadable && scanners[i].Result() == Found::kValue;
    Answer(read, pending[i].text, found, named ? state : FileState::kUnreadable);
    if (integer) {
      read.number = ParseInteger(pending[i].digits, read.fallback);
    }
  }
}

void ReadList(const Source& source, platform::ProfileRead* reads, uint32_t count) {
  if (reads == nullptr) {
    return;
  }
  for (uint32_t first = 0; first < count; first += kReadsPerPass) {
    const uint32_t left = count - first;
    ReadPass(source, reads + first, left < kReadsPerPass ? left : kReadsPerPass);
  }
}

}  // namespace

void ReadProfileFile(const char* path, platform::ProfileRead* reads, uint32_t count,
                     ReadCall readCall) {
  const Source::Kind kind = path != nullptr ? Source::kFile : Source::kNothing;
  ReadList(Source{kind, path, readCall, nullptr, 0}, reads, count);
}

void ReadProfileBytes(const uint8_t* bytes, size_t size, platform::ProfileRead* reads,
                      uint32_t count) {
  const Source::Kind kind = bytes != nullptr || size == 0 ? Source::kMemory : Source::kNothing;
  ReadList(Source{kind, nullptr, nullptr, bytes, size}, reads, count);
}

uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path) {
  platform::ProfileRead read = {
      section, key, platform::ProfileValue::kInteger, fallback, nullptr, nullptr, 0, 0};
  ReadProfileFile(path, &read, 1, &::read);
  return read.number;
}

// NOLINTNEXTLINE(readability-non-const-parameter): out is written, through the read
void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path) {
  platform::ProfileRead read = {section,  key, platform::ProfileValue::kText, 0, fallback, out,
                                capacity, 0};
  ReadProfileFile(path, &read, 1, &::read);
}

}  // namespace vz::posix
