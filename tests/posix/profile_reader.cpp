// Private-profile reading for POSIX, answering as the Windows calls do.
//
// The file is streamed once through fixed state: the bytes are decoded into UTF-16 code units as
// Windows decodes the file and handed to one line parser for all the keys asked, which compares
// each name as it is read with the keys it may still be and writes the wanted text straight into
// the caller's buffer, so no line length limits what is found. A key is answered at the first key
// of its name in the first section of its section's name, or when that section ends; the reading
// stops when every key is answered.
//
// The fuzzer traces every comparison the reader makes, so it is written to make few: in ANSI and
// UTF-8 files the rest of a line that can change no answer is passed over to its end, an ANSI
// value is copied whole, the names a line is compared with are listed once for many lines, and a
// file without bytes answers every integer with its fallback at once.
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
#include "posix/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "posix/windows_1252.h"

namespace vz::posix {
namespace {

using Unit = char16_t;  // a UTF-16 code unit, as Windows holds the file's text

constexpr size_t kChunkSize = 4096;
// Reads answered in one pass; a longer list takes one pass for each this many. The driver asks 17.
constexpr uint32_t kReadsPerPass = 32;
constexpr Unit kReplacement = 0xFFFD;  // what malformed UTF-8 decodes to

// Space, tab, vertical tab, form feed and Ctrl-Z, as bits of one word: one test for a unit.
constexpr uint64_t kBlankBits = (uint64_t{1} << ' ') | (uint64_t{1} << '\t') |
                                (uint64_t{1} << '\v') | (uint64_t{1} << '\f') |
                                (uint64_t{1} << 0x1A);

bool IsBlank(Unit c) {
  return c <= ' ' && ((kBlankBits >> c) & 1) != 0;
}

// Blanks that are dropped around the names asked for: the file's blanks and the line ends.
bool IsNameBlank(unsigned char c) {
  return c <= ' ' && (IsBlank(c) || c == '\r' || c == '\n');
}

bool IsLineEnd(Unit c) {
  return c <= '\r' && (c == '\n' || c == '\r');
}

constexpr Unit FoldCase(Unit c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c - 'A' + 'a') : c;
}

// The code unit of each byte of a name asked for, letter case folded.
struct FoldedUnits {
  Unit of[256];
};

constexpr FoldedUnits MakeFoldedUnits() {
  FoldedUnits folded{};
  for (size_t i = 0; i < 256; ++i) {
    folded.of[i] = FoldCase(windows1252::kByteTables.unitOf[i]);
  }
  return folded;
}

constexpr FoldedUnits kFoldedUnits = MakeFoldedUnits();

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

// Whether two names asked for are the same, letter case aside (so that a name of the file is the
// one exactly when it is the other).
bool SameName(Wanted a, Wanted b) {
  if (a.text == b.text && a.length == b.length) {
    return true;  // the same text (a list often names one section with one pointer)
  }
  if (a.length != b.length) {
    return false;
  }
  for (uint64_t i = 0; i < a.length; ++i) {
    if (kFoldedUnits.of[a.text[i]] != kFoldedUnits.of[b.text[i]]) {
      return false;
    }
  }
  return true;
}

// Compares a name arriving one code unit at a time with the wanted names of several reads at once
// (their bytes are Windows-1252): the candidates. A candidate is dropped as soon as no more of the
// name can make it that read's name, so that a unit costs one comparison for each read the name
// may still be. Blanks after the last non-blank so far are held back: they count only if a
// non-blank follows. A NUL ends the name.
class NameMatcher {
 public:
  NameMatcher() = default;
  ~NameMatcher() = default;
  NameMatcher(const NameMatcher&) = delete;  // end_ points into the object's own candidates
  NameMatcher& operator=(const NameMatcher&) = delete;
  NameMatcher(NameMatcher&&) = delete;
  NameMatcher& operator=(NameMatcher&&) = delete;

  // A read that a name may be.
  struct Candidate {
    const unsigned char* text;  // the read's wanted name
    uint64_t length;
    uint8_t read;
    bool heldDiffers;  // the blanks held back differ from the read's name
  };

  // The count reads listed as candidates into out; names[read] is a read's wanted name. A list is
  // made once for the many names it starts.
  static void List(const uint8_t* reads, uint32_t count, const Wanted* names, Candidate* out) {
    for (uint32_t i = 0; i < count; ++i) {
      const Wanted& name = names[reads[i]];
      out[i] = Candidate{name.text, name.length, reads[i], false};
    }
  }

  // Begins a name that may be the name of each of the count candidates listed.
  void Start(const Candidate* candidates, uint32_t count) {
    std::memcpy(candidates_, candidates, count * sizeof(Candidate));
    end_ = candidates_ + count;
    kept_ = 0;
    held_ = 0;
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
    const Unit folded = FoldCase(c);
    if (IsBlank(c)) {
      for (Candidate* candidate = candidates_; candidate != end_; ++candidate) {
        if (Differs(*candidate, kept_ + held_, folded)) {
          candidate->heldDiffers = true;
        }
      }
      ++held_;
      return;
    }
    KeepHeld();
    Candidate* left = candidates_;
    for (const Candidate* candidate = candidates_; candidate != end_; ++candidate) {
      if (!Differs(*candidate, kept_, folded)) {
        *left++ = *candidate;
      }
    }
    end_ = left;
    ++kept_;
  }

  // Writes into out the reads whose name the name read so far, less its trailing blanks, is, and
  // returns how many.
  uint32_t Matches(uint8_t* out) const {
    uint32_t found = 0;
    for (const Candidate* candidate = candidates_; candidate != end_; ++candidate) {
      if (candidate->length == kept_) {
        out[found++] = candidate->read;
      }
    }
    return found;
  }

  // Whether no more of the name can make it the name of any of the reads.
  bool CannotMatch() const { return end_ == candidates_; }

 private:
  // Whether the unit at index of a candidate's name differs from folded (a unit, its case folded).
  static bool Differs(const Candidate& candidate, uint64_t index, Unit folded) {
    return index >= candidate.length || kFoldedUnits.of[candidate.text[index]] != folded;
  }

  // The blanks held back count: a candidate they differ from is dropped.
  void KeepHeld() {
    if (held_ == 0) {
      return;
    }
    Candidate* left = candidates_;
    for (const Candidate* candidate = candidates_; candidate != end_; ++candidate) {
      if (!candidate->heldDiffers) {
        *left++ = *candidate;
      }
    }
    end_ = left;
    kept_ += held_;
    held_ = 0;
  }

  Candidate candidates_[kReadsPerPass] = {};
  Candidate* end_ = candidates_;  // past the last candidate left
  uint64_t kept_ = 0;
  uint64_t held_ = 0;
  bool ended_ = false;
};

// How a text's code units become the bytes handed back.
enum class Conversion {
  kText,     // to Windows-1252, closest forms and "?" for what it lacks
  kInteger,  // ASCII as it is, anything else a byte that no number reading takes for a digit,
             // sign or blank (Windows reads integers from the code units themselves)
};

// The bytes of the code units below 0x100 for an integer: ASCII as it is, the rest kUnmapped.
struct IntegerBytes {
  uint8_t of[256];
};

constexpr IntegerBytes MakeIntegerBytes() {
  IntegerBytes bytes{};
  for (size_t i = 0; i < 256; ++i) {
    bytes.of[i] = i < 0x80 ? static_cast<uint8_t>(i) : windows1252::kUnmapped;
  }
  return bytes;
}

constexpr IntegerBytes kIntegerBytes = MakeIntegerBytes();

// The bytes of the code units below 0x100 for a conversion.
const uint8_t* LowBytesOf(Conversion conversion) {
  return conversion == Conversion::kInteger ? kIntegerBytes.of : windows1252::kByteTables.byteOf;
}

// lowBytes: LowBytesOf(conversion).
uint8_t Convert(Unit c, Conversion conversion, const uint8_t* lowBytes) {
  if (c < 0x100) {
    return lowBytes[c];
  }
  return conversion == Conversion::kInteger ? windows1252::kUnmapped : windows1252::SearchByteOf(c);
}

// An ANSI file's byte, read as a text, comes back as itself: its text can be copied whole.
constexpr bool AnsiTextIsItsOwnBytes() {
  for (size_t i = 0; i < 256; ++i) {
    const Unit unit = windows1252::kByteTables.unitOf[i];
    const uint8_t byte =
        unit < 0x100 ? windows1252::kByteTables.byteOf[unit] : windows1252::SearchByteOf(unit);
    if (byte != i) {
      return false;
    }
  }
  return true;
}
static_assert(AnsiTextIsItsOwnBytes(), "Windows-1252 bytes must convert back to themselves");

// The bytes an ANSI file's bytes give for an integer (as Convert gives them from their units).
constexpr IntegerBytes MakeAnsiIntegerBytes() {
  IntegerBytes bytes{};
  for (size_t i = 0; i < 256; ++i) {
    const Unit unit = windows1252::kByteTables.unitOf[i];
    bytes.of[i] = unit < 0x100 ? kIntegerBytes.of[unit] : windows1252::kUnmapped;
  }
  return bytes;
}

constexpr IntegerBytes kAnsiIntegerBytes = MakeAnsiIntegerBytes();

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
    lowBytes_ = LowBytesOf(conversion);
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
    PutNext(c, blank);
  }

  // A unit other than NUL after the first unit of a text that no NUL has ended.
  void PutNext(Unit c, bool blank) {
    const uint64_t index = length_ - 1 + held_;
    if (index < room_) {
      out_[index] = static_cast<char>(Convert(c, conversion_, lowBytes_));
    }
    if (blank) {
      ++held_;
      return;
    }
    length_ += held_ + 1;
    held_ = 0;
    last_ = c;
  }

  // As PutNext for each of count bytes of an ANSI file, none a NUL or a line end, in one go.
  void PutAnsi(const uint8_t* bytes, size_t count) {
    const uint64_t index = length_ - 1 + held_;  // where the first of them goes
    if (index < room_) {
      const uint64_t room = room_ - index;
      const size_t fits = count < room ? count : static_cast<size_t>(room);
      if (conversion_ == Conversion::kText) {
        std::memcpy(out_ + index, bytes, fits);  // an ANSI byte's text is the byte itself
      } else {
        for (size_t i = 0; i < fits; ++i) {
          out_[index + i] = static_cast<char>(kAnsiIntegerBytes.of[bytes[i]]);
        }
      }
    }
    size_t kept = count;  // up to the last non-blank
    while (kept > 0 && IsBlank(bytes[kept - 1])) {
      --kept;
    }
    if (kept == 0) {
      held_ += count;
      return;
    }
    length_ += held_ + kept;
    held_ = count - kept;
    last_ = windows1252::UnitOf(bytes[kept - 1]);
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
      out_[0] = static_cast<char>(Convert(first_, conversion_, lowBytes_));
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
  const uint8_t* lowBytes_ = windows1252::kByteTables.byteOf;
  uint64_t length_ = 0;  // units kept, the first included
  uint64_t held_ = 0;    // blanks held back after them
  Unit first_ = 0;
  Unit last_ = 0;
  bool ended_ = false;
};

// Turns the file's bytes into code units. The encoding is decided by the first bytes: the UTF-8
// mark, a UTF-16 mark in either byte order, or neither (ANSI). Units go to the sink, which
// answers false once it needs no more; the sink's Begin is called when the first bytes come.
template <typename Sink>
class Decoder {
 public:
  explicit Decoder(Sink& sink) : sink_(sink) {}

  // Takes the next count bytes of the file; false once the sink needs no more. The encoding is
  // looked at once for all the bytes after the first few.
  bool Feed(const uint8_t* bytes, size_t count) {
    if (count == 0) {
      return true;
    }
    if (!begun_) {
      sink_.Begin();  // (Finish has units to hand on only after bytes came here)
      begun_ = true;
    }
    size_t i = 0;
    for (; i < count && encoding_ == Encoding::kUndecided; ++i) {
      if (!Decide(bytes[i])) {
        return false;
      }
    }
    switch (encoding_) {
      case Encoding::kUndecided:
        return true;
      case Encoding::kAnsi:
        return FeedAnsiBytes(bytes, i, count);
      case Encoding::kUtf16Little:
      case Encoding::kUtf16Big:
        for (; i < count; ++i) {
          if (!FeedUtf16(bytes[i])) {
            return false;
          }
        }
        return true;
      case Encoding::kUtf8:
        return FeedUtf8Bytes(bytes, i, count);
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

  // Bytes from..count of an ANSI file. A byte is a code unit, and a line end is a byte of its own:
  // the sink takes the bytes between line ends in one go, and each line end on its own.
  bool FeedAnsiBytes(const uint8_t* bytes, size_t from, size_t count) {
    for (size_t i = from; i < count;) {
      const size_t end = NextLineEnd(bytes, i, count);
      sink_.StepAnsi(bytes + i, end - i);
      if (end == count) {
        return true;
      }
      if (!sink_.Step(windows1252::UnitOf(bytes[end]))) {
        return false;
      }
      i = end + 1;
    }
    return true;
  }

  // Bytes from..count of a UTF-8 file. A line end is a byte of its own here too, never part of a
  // sequence: once the sink skips the rest of a line, the bytes up to its end are passed over,
  // with any sequence they hold, which would make a character of that line.
  bool FeedUtf8Bytes(const uint8_t* bytes, size_t from, size_t count) {
    for (size_t i = from; i < count;) {
      const size_t end = NextLineEnd(bytes, i, count);
      for (; i < end && !sink_.Skipping(); ++i) {
        if (!FeedUtf8(bytes[i])) {
          return false;
        }
      }
      if (sink_.Skipping()) {
        heldCount_ = 0;
      }
      if (end == count) {
        return true;
      }
      if (!FeedUtf8(bytes[end])) {
        return false;
      }
      i = end + 1;
    }
    return true;
  }

  // Where the first LF or CR byte at or after from is; count when there is none.
  static size_t NextLineEnd(const uint8_t* bytes, size_t from, size_t count) {
    if (from >= count) {
      return count;
    }
    const void* lf = std::memchr(bytes + from, '\n', count - from);
    const size_t end =
        lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - bytes) : count;
    const void* cr = std::memchr(bytes + from, '\r', end - from);
    return cr != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - bytes) : end;
  }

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
  bool begun_ = false;
  Encoding encoding_ = Encoding::kUndecided;
  uint8_t held_[4] = {};
  size_t heldCount_ = 0;
};

enum class Found : uint8_t { kNothing, kKeyWithoutValue, kValue };

// Whether a read names its section and key; one that does not is answered as from a file that
// cannot be read.
bool Named(const platform::ProfileRead& read) {
  return read.section != nullptr && read.key != nullptr;
}

// Whether a read has room for its answer: an integer always, a text when it has a buffer.
bool HasRoom(const platform::ProfileRead& read) {
  return read.value == platform::ProfileValue::kInteger ||
         (read.text != nullptr && read.capacity > 0);
}

// Characters the integer read looks at: the text read is asked for one more than this.
constexpr uint32_t kIntegerDigits = 29;

// A read as the pass fills it: what the file was found to hold for it, and the text its value is
// built in (an integer's in digits, its first characters; a text's in the caller's buffer).
// Zero-initialised, a read has found nothing and its text is not begun.
struct Asked {
  TextBuilder text;
  Found found;
  char digits[kIntegerDigits + 1];
};

// Reads the file's lines once for all the reads of a pass: each line is split into its header
// name, or its key and value, by one parser, and each name is compared only with the reads it may
// still be. A read is inside its section (the first section of its wanted name, which it searches)
// or outside, waiting for that section; it is done once it knows its answer: at the first key of
// its name in that section, or when that section ends. The rest of a line goes unread once
// nothing in it can change a read.
class LineReader {
 public:
  // The reads (count at most kReadsPerPass), filled in asked. The names are taken from reads and
  // the texts begun only once the file has bytes, so that a missing or empty file costs nothing
  // more.
  LineReader(const platform::ProfileRead* reads, Asked* asked, uint32_t count)
      : reads_(reads), asked_(asked), count_(count) {
    StartLine();
  }

  // Before the first unit. A read without names, or without room for its text, takes no part.
  void Begin() {
    uint8_t names[kReadsPerPass];  // the reads that stand for a section name
    uint32_t nameCount = 0;
    for (uint32_t i = 0; i < count_; ++i) {
      const platform::ProfileRead& read = reads_[i];
      if (!Named(read) || !HasRoom(read)) {
        continue;
      }
      Asked& asked = asked_[i];
      if (read.value == platform::ProfileValue::kInteger) {
        asked.text.Start(asked.digits, sizeof asked.digits, Conversion::kInteger);
      } else {
        asked.text.Start(read.text, read.capacity, Conversion::kText);
      }
      const Wanted section = TrimName(read.section);
      sections_[i] = section;
      keys_[i] = TrimName(read.key);
      // Reads of the same section name share its comparison with a header: the first of them
      // stands for all.
      uint8_t name = static_cast<uint8_t>(i);
      for (const uint8_t* other = names; other != names + nameCount; ++other) {
        if (SameName(sections_[*other], section)) {
          name = *other;
          break;
        }
      }
      sectionOf_[i] = name;
      // Entries before the first header belong to the section whose name is empty; the reads of
      // any other section wait outside it.
      const bool empty = section.length == 0;
      if (name == i) {
        names[nameCount++] = static_cast<uint8_t>(i);
        if (!empty) {
          outsideNames_[outsideNameCount_++] = static_cast<uint8_t>(i);
        }
      }
      if (empty) {
        inside_[insideCount_++] = static_cast<uint8_t>(i);
      } else {
        outside_[outsideCount_++] = static_cast<uint8_t>(i);
      }
    }
    ListInside();
    ListOutside();
  }

  // Takes one code unit of the file; false once every read knows its answer.
  bool Step(Unit c) {
    if (IsLineEnd(c)) {
      EndLine();
      return insideCount_ + outsideCount_ > 0;
    }
    StepInLine(c);
    return true;
  }

  // Takes count bytes of an ANSI file that hold no line end: a line, or a piece of one. A byte is
  // its code unit; once the rest of the line is a value, the bytes are taken in one go.
  void StepAnsi(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && mode_ != Mode::kSkip; ++i) {
      if (mode_ == Mode::kValue) {
        PutAnsiValue(bytes + i, count - i);
        return;
      }
      StepInLine(windows1252::UnitOf(bytes[i]));
    }
  }

  // Ends the file (and so its last line).
  void Finish() { EndLine(); }

  // Whether the units up to the line's end change nothing.
  bool Skipping() const { return mode_ == Mode::kSkip; }

 private:
  enum class Entry : uint8_t { kName, kValueStart, kValue, kIgnored };
  // What the next unit of a line is for: the line's start (blanks before it are dropped), nothing
  // (the line is skipped), the value of an entry that is no header, the "]" of a header that only
  // ends a section, or anything.
  enum class Mode : uint8_t { kLineStart, kSkip, kValue, kClose, kAny };

  // A unit that is no line end.
  void StepInLine(Unit c) {
    switch (mode_) {
      case Mode::kSkip:
        return;
      case Mode::kValue:
        PutValueNext(c);
        return;
      case Mode::kClose:
        if (c == ']') {
          closed_ = true;  // and no read's section is named
          mode_ = Mode::kSkip;
        }
        return;
      case Mode::kLineStart:
        if (IsBlank(c)) {
          return;
        }
        BeginLine(c);
        break;
      case Mode::kAny:
        if (header_) {
          StepHeader(c);
        }
        StepEntry(c);
        break;
    }
    // Nothing but the line's end changes a read when the entry concerns none (no read is inside
    // its section, or the key is none of theirs) and the header can no longer change which reads
    // are inside: it has closed (or no read is inside), and no "]" to come can make or unmake a
    // section of a read outside.
    if (entry_ == Entry::kIgnored &&
        (!header_ ||
         ((closed_ || insideCount_ == 0) && headerName_.CannotMatch() && closeMatchCount_ == 0))) {
      mode_ = Mode::kSkip;
    } else if (entry_ == Entry::kIgnored && !closed_ && headerName_.CannotMatch()) {
      // A header (the only case left) that names no section a read waits for, and whose "]" ends
      // the section of the reads inside.
      mode_ = Mode::kClose;
    } else if (entry_ == Entry::kValue && !header_) {
      // The rest of the line is the value, unless a NUL has just ended it.
      mode_ = c == 0 ? Mode::kSkip : Mode::kValue;
    } else {
      mode_ = Mode::kAny;
    }
  }

  void StartLine() {
    mode_ = Mode::kLineStart;
    header_ = false;
    headerNameStarted_ = false;
    closed_ = false;
    closeMatchCount_ = 0;
    captureCount_ = 0;
    entry_ = Entry::kIgnored;
  }

  // The line's first non-blank.
  void BeginLine(Unit c) {
    header_ = c == '[';
    if (header_) {
      // The header is compared with each section name a read outside waits for, once.
      headerName_.Start(outsideSections_, outsideNameCount_);
    }
    // Inside a section the line may also be an entry (a "[" line without "]" is one).
    if (insideCount_ > 0) {
      entry_ = Entry::kName;
      keyName_.Start(insideKeys_, insideCount_);
      StepEntry(c);
    }
  }

  void StepHeader(Unit c) {
    if (c == ']') {
      // The name up to the line's last "]" decides.
      closed_ = true;
      closeMatchCount_ = headerName_.Matches(closeMatches_);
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
          captureCount_ = keyName_.Matches(captures_);
          entry_ = captureCount_ > 0 ? Entry::kValueStart : Entry::kIgnored;
          for (uint32_t i = 0; i < captureCount_; ++i) {
            asked_[captures_[i]].text.Restart();
          }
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
        PutValue(c, false);
        return;
      case Entry::kValue:
        PutValue(c, IsBlank(c));
        return;
      case Entry::kIgnored:
        return;
    }
  }

  void PutValue(Unit c, bool blank) {
    for (uint32_t i = 0; i < captureCount_; ++i) {
      asked_[captures_[i]].text.Put(c, blank);
    }
  }

  // A unit after the value's first, in Mode::kValue.
  void PutValueNext(Unit c) {
    if (c == 0) {
      PutValue(c, false);  // the value ends here; the rest of the line changes nothing
      mode_ = Mode::kSkip;
      return;
    }
    const bool blank = IsBlank(c);
    for (uint32_t i = 0; i < captureCount_; ++i) {
      asked_[captures_[i]].text.PutNext(c, blank);
    }
  }

  // The rest of a piece of an ANSI line, in Mode::kValue: the value's bytes up to a NUL, which
  // ends it.
  void PutAnsiValue(const uint8_t* bytes, size_t count) {
    const void* nul = std::memchr(bytes, 0, count);
    const size_t length =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : count;
    for (uint32_t i = 0; i < captureCount_; ++i) {
      asked_[captures_[i]].text.PutAnsi(bytes, length);
    }
    if (nul != nullptr) {
      PutValue(0, false);  // the value ends here; the rest of the line changes nothing
      mode_ = Mode::kSkip;
    }
  }

  void EndLine() {
    if (mode_ == Mode::kLineStart) {
      return;
    }
    if (header_ && closed_) {
      EnterSection();
    } else if (entry_ == Entry::kName) {
      // A key without "=": a read of its name has its answer, and it is absent.
      uint8_t matches[kReadsPerPass];
      const uint32_t count = keyName_.Matches(matches);
      Conclude(matches, count, Found::kKeyWithoutValue);
    } else if (entry_ == Entry::kValueStart || entry_ == Entry::kValue) {
      Conclude(captures_, captureCount_, Found::kValue);
    }
    StartLine();
  }

  // A header closed: the section of every read inside has ended without its key, and the reads
  // whose section the header names go inside.
  void EnterSection() {
    insideCount_ = 0;
    if (closeMatchCount_ > 0) {
      bool named[kReadsPerPass] = {};  // by the read that stands for a section name
      for (uint32_t i = 0; i < closeMatchCount_; ++i) {
        named[closeMatches_[i]] = true;
      }
      uint32_t left = 0;
      for (uint32_t i = 0; i < outsideCount_; ++i) {
        const uint8_t read = outside_[i];
        if (named[sectionOf_[read]]) {
          inside_[insideCount_++] = read;
        } else {
          outside_[left++] = read;
        }
      }
      outsideCount_ = left;
      // No read waits for the names matched any more.
      outsideNameCount_ = KeepUnmarked(outsideNames_, outsideNameCount_, named);
      ListOutside();
    }
    ListInside();
  }

  // The reads listed have found their key: they are done.
  void Conclude(const uint8_t* reads, uint32_t count, Found found) {
    if (count == 0) {
      return;
    }
    bool done[kReadsPerPass] = {};
    for (uint32_t i = 0; i < count; ++i) {
      asked_[reads[i]].found = found;
      done[reads[i]] = true;
    }
    insideCount_ = KeepUnmarked(inside_, insideCount_, done);
    ListInside();
  }

  // Keeps, in order, the count reads of list that are not marked; returns how many are kept.
  static uint32_t KeepUnmarked(uint8_t* list, uint32_t count, const bool* marked) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (!marked[list[i]]) {
        list[kept++] = list[i];
      }
    }
    return kept;
  }

  // The candidates for the names of the lines to come: the keys of the reads inside, and the
  // section names that the reads outside wait for. Made again whenever those reads change.
  void ListInside() { NameMatcher::List(inside_, insideCount_, keys_, insideKeys_); }
  void ListOutside() {
    NameMatcher::List(outsideNames_, outsideNameCount_, sections_, outsideSections_);
  }

  const platform::ProfileRead* reads_;
  Asked* asked_;
  uint32_t count_;
  Wanted sections_[kReadsPerPass] = {};
  uint8_t sectionOf_[kReadsPerPass] = {};  // the read whose section name stands for a read's
  Wanted keys_[kReadsPerPass] = {};
  // The reads not yet done, inside their section and outside it.
  uint8_t inside_[kReadsPerPass] = {};
  uint32_t insideCount_ = 0;
  uint8_t outside_[kReadsPerPass] = {};
  uint32_t outsideCount_ = 0;
  uint8_t outsideNames_[kReadsPerPass] = {};  // the section names they wait for, each once
  uint32_t outsideNameCount_ = 0;
  NameMatcher::Candidate insideKeys_[kReadsPerPass] = {};
  NameMatcher::Candidate outsideSections_[kReadsPerPass] = {};

  // The line read so far.
  NameMatcher headerName_;
  NameMatcher keyName_;
  uint8_t closeMatches_[kReadsPerPass] = {};  // the section names (as in sectionOf_) the header
                                              // named at its last "]"
  uint32_t closeMatchCount_ = 0;
  uint8_t captures_[kReadsPerPass] = {};  // the reads whose value the line holds
  uint32_t captureCount_ = 0;
  Entry entry_ = Entry::kIgnored;
  Mode mode_ = Mode::kLineStart;
  bool header_ = false;
  bool headerNameStarted_ = false;
  bool closed_ = false;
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

// Streams the file through the decoder into the line reader. kMissing: no such file in an existing
// folder. A FIFO, a device, a folder and a file above the size bound are kUnreadable, and nothing
// of them is read; the file is opened without waiting, so that opening a FIFO cannot block.
FileState ScanFile(const char* path, Decoder<LineReader>& decoder, LineReader& lines,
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
    more = decoder.Feed(chunk, static_cast<size_t>(got));
  }
  if (more && decoder.Finish()) {
    lines.Finish();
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

FileState Scan(const Source& source, Decoder<LineReader>& decoder, LineReader& lines) {
  switch (source.kind) {
    case Source::kNothing:
      return FileState::kUnreadable;
    case Source::kFile:
      return ScanFile(source.path, decoder, lines, source.readCall);
    case Source::kMemory:
      break;
  }
  if (source.size > kMaxProfileSize) {
    return FileState::kUnreadable;
  }
  if (decoder.Feed(source.bytes, source.size) && decoder.Finish()) {
    lines.Finish();
  }
  return FileState::kRead;
}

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

// The answer of a text read that found nothing: its fallback, whose trailing spaces go, and which
// is unquoted as a value is unless the file could not be read.
void AnswerFallback(const platform::ProfileRead& read, TextBuilder& text, FileState state) {
  const char* given = read.fallbackText == nullptr ? "" : read.fallbackText;
  size_t length = std::strlen(given);
  while (length > 1 && given[length - 1] == ' ') {
    --length;
  }
  text.Start(read.text, read.capacity, Conversion::kText);
  for (size_t i = 0; i < length; ++i) {
    text.Put(windows1252::UnitOf(static_cast<uint8_t>(given[i])), false);
  }
  text.Finish(state != FileState::kUnreadable);
}

// Reads kReadsPerPass or fewer of the list in one pass over the source.
void ReadPass(const Source& source, platform::ProfileRead* reads, uint32_t count) {
  Asked asked[kReadsPerPass] = {};
  LineReader lines(reads, asked, count);
  Decoder<LineReader> decoder(lines);
  const FileState state = Scan(source, decoder, lines);
  const bool readable = state != FileState::kUnreadable;
  Asked* answer = asked;
  for (platform::ProfileRead* read = reads; read != reads + count; ++read, ++answer) {
    const bool integer = read->value == platform::ProfileValue::kInteger;
    if (readable && answer->found == Found::kValue) {
      answer->text.Finish(true);
      if (integer) {
        read->number = ParseInteger(answer->digits, read->fallback);
      }
    } else if (integer) {
      read->number = read->fallback;  // what the empty text reads as
    } else if (HasRoom(*read)) {
      AnswerFallback(*read, answer->text, Named(*read) ? state : FileState::kUnreadable);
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
