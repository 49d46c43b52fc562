#include "module_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "winkit/thiscall.h"

namespace slottest {

namespace hv = hostview;

namespace {

constexpr char kModuleName[] = "vazaver.jls";
constexpr char kGetInterfaceName[] = "GetTTSInterface";
constexpr char kGetVersionName[] = "GetTTSInterfaceVersion";
// The file version the host expects of the driver: 3.0.0.6.
constexpr DWORD kFileVersionMs = (3u << 16) | 0u;
constexpr DWORD kFileVersionLs = (0u << 16) | 6u;
// The only libraries the driver may import from: the system's own, nothing that needs installing.
constexpr const char* kAllowedImports[] = {"KERNEL32.dll", "msvcrt.dll"};
// The sections the loaded driver holds, each for a use: its code, writable and read-only data,
// zeroed data, the export and import tables, the runtime's lists of start-up and thread callbacks,
// the thread-local data template and the version resource. Everything else the file may hold is
// marked discardable (relocations, debug information, the debug link). Unwind tables are not among
// them: nothing in the driver throws or is unwound through.
constexpr const char* kLoadedSections[] = {".text",  ".data", ".rdata", ".bss", ".edata",
                                           ".idata", ".CRT",  ".tls",   ".rsrc"};

struct ExpectedExport {
  const char* name;
  uint16_t ordinal;
};
constexpr ExpectedExport kExports[] = {
    {kGetInterfaceName, hv::kGetTTSInterfaceOrdinal},
    {kGetVersionName, hv::kGetTTSInterfaceVersionOrdinal},
};

const void* Export(HMODULE module, const char* nameOrOrdinal) {
  const FARPROC address = GetProcAddress(module, nameOrOrdinal);
  const void* plain = nullptr;
  static_assert(sizeof plain == sizeof address);
  std::memcpy(&plain, &address, sizeof plain);
  return plain;
}

const char* Ordinal(uint16_t ordinal) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal));
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i]))
      return false;
  }
  return true;
}

// A __cdecl export leaves its arguments to the caller: ESP ends 4 bytes lower per argument word.
winkit::RawCall CallCdecl(const void* function, const uint32_t* words, uint32_t count,
                          const char* name, winkit::CheckLog& log) {
  const winkit::RawCall raw = winkit::CallRaw(function, nullptr, words, count);
  const int32_t expected = -4 * static_cast<int32_t>(count);
  log.Module(winkit::KeptAcross(raw, expected),
             "export %s: ESP moved by %+d bytes with %u argument words pushed, expected %+d for a "
             "__cdecl function; EBX %08lx, ESI %08lx, EDI %08lx, EBP %08lx, %lu words of the "
             "caller's stack above the arguments overwritten",
             name, static_cast<int>(raw.espDelta), static_cast<unsigned>(count),
             static_cast<int>(expected), static_cast<unsigned long>(raw.ebx),
             static_cast<unsigned long>(raw.esi), static_cast<unsigned long>(raw.edi),
             static_cast<unsigned long>(raw.ebp), static_cast<unsigned long>(raw.guardWritten));
  return raw;
}

hv::Object* CallInterfaceExport(const void* function, winkit::CheckLog& log, uint32_t* result) {
  hv::Object* object = nullptr;
  const uint32_t words[1] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&object))};
  const winkit::RawCall raw = CallCdecl(function, words, 1, kGetInterfaceName, log);
  *result = raw.eax;
  return object;
}

// ---- The driver file, read as bytes ------------------------------------------------------------

// The file's headers and a bounded view of the bytes its RVAs name: nothing here trusts an offset
// or a size from the file.
class PeFile {
 public:
  bool Read(const std::string& path, winkit::CheckLog& log) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!log.Module(file != nullptr, "cannot open %s", path.c_str()))
      return false;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      bytes_.insert(bytes_.end(), chunk, chunk + n);
    std::fclose(file);

    const auto* dos = Struct<IMAGE_DOS_HEADER>(0);
    if (!log.Module(dos != nullptr && dos->e_magic == IMAGE_DOS_SIGNATURE, "%s has no MZ header",
                    path.c_str()))
      return false;
    nt_ = Struct<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
    if (!log.Module(nt_ != nullptr && nt_->Signature == IMAGE_NT_SIGNATURE &&
                        nt_->FileHeader.Machine == IMAGE_FILE_MACHINE_I386 &&
                        nt_->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC &&
                        (nt_->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0,
                    "%s is not a 32-bit i386 PE dynamic library", path.c_str()))
      return false;
    const size_t sectionsAt = static_cast<size_t>(dos->e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER) +
                              nt_->FileHeader.SizeOfOptionalHeader;
    sectionCount_ = nt_->FileHeader.NumberOfSections;
    sections_ = Struct<IMAGE_SECTION_HEADER>(sectionsAt, sectionCount_);
    return log.Module(sections_ != nullptr, "%s: section table outside the file", path.c_str());
  }

  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    static const IMAGE_DATA_DIRECTORY kNone{};
    if (index < 0 || static_cast<DWORD>(index) >= nt_->OptionalHeader.NumberOfRvaAndSizes)
      return kNone;
    return nt_->OptionalHeader.DataDirectory[index];
  }

  // `count` objects of type T at `rva`, wholly inside one section's bytes in the file; else null.
  template <typename T>
  const T* At(DWORD rva, size_t count = 1) const {
    const IMAGE_SECTION_HEADER* section = SectionOf(rva);
    if (section == nullptr)
      return nullptr;
    const size_t inSection = rva - section->VirtualAddress;
    const size_t room = section->SizeOfRawData - inSection;
    if (count > room / sizeof(T))
      return nullptr;
    return Struct<T>(section->PointerToRawData + inSection, count);
  }

  // The NUL-ended text at `rva` when it ends inside its section's bytes; else null.
  const char* Text(DWORD rva) const {
    const IMAGE_SECTION_HEADER* section = SectionOf(rva);
    if (section == nullptr)
      return nullptr;
    const size_t inSection = rva - section->VirtualAddress;
    const char* text = At<char>(rva);
    if (text == nullptr)
      return nullptr;
    const size_t room = section->SizeOfRawData - inSection;
    return std::memchr(text, '\0', room) != nullptr ? text : nullptr;
  }

  bool Executable(DWORD rva) const {
    const IMAGE_SECTION_HEADER* section = SectionOf(rva);
    return section != nullptr && (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
  }

  WORD SectionCount() const { return sectionCount_; }
  const IMAGE_SECTION_HEADER& Section(WORD index) const { return sections_[index]; }

 private:
  template <typename T>
  const T* Struct(size_t offset, size_t count = 1) const {
    if (offset > bytes_.size() || count > (bytes_.size() - offset) / sizeof(T))
      return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  // The section whose file bytes hold `rva`.
  const IMAGE_SECTION_HEADER* SectionOf(DWORD rva) const {
    for (WORD i = 0; i < sectionCount_; ++i) {
      const IMAGE_SECTION_HEADER& s = sections_[i];
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData &&
          s.PointerToRawData <= bytes_.size() &&
          s.SizeOfRawData <= bytes_.size() - s.PointerToRawData)
        return &s;
    }
    return nullptr;
  }

  std::vector<uint8_t> bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  const IMAGE_SECTION_HEADER* sections_ = nullptr;
  WORD sectionCount_ = 0;
};

// The export table of the file; the RVA of each expected export goes to `rvas` (0 when absent).
void CheckFileExports(const PeFile& pe, winkit::CheckLog& log, DWORD (&rvas)[std::size(kExports)]) {
  for (DWORD& rva : rvas)
    rva = 0;
  const IMAGE_DATA_DIRECTORY& entry = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  const auto* exports = pe.At<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);
  if (!log.Module(entry.VirtualAddress != 0 && exports != nullptr,
                  "the file has no export directory"))
    return;
  const char* name = pe.Text(exports->Name);
  log.Module(name != nullptr && std::string_view(name) == kModuleName,
             "export table names the module \"%s\", expected \"%s\"",
             name != nullptr ? name : "(unreadable)", kModuleName);
  log.Module(exports->Base == 1, "export ordinal base is %lu, expected 1",
             static_cast<unsigned long>(exports->Base));

  const auto* functions = pe.At<DWORD>(exports->AddressOfFunctions, exports->NumberOfFunctions);
  const auto* names = pe.At<DWORD>(exports->AddressOfNames, exports->NumberOfNames);
  const auto* ordinals = pe.At<WORD>(exports->AddressOfNameOrdinals, exports->NumberOfNames);
  if (!log.Module(functions != nullptr && names != nullptr && ordinals != nullptr,
                  "export table arrays lie outside the file"))
    return;
  DWORD used = 0;
  for (DWORD i = 0; i < exports->NumberOfFunctions; ++i)
    used += functions[i] != 0 ? 1 : 0;
  log.Module(exports->NumberOfFunctions == 2 && used == 2,
             "export table has %lu entries (%lu in use), expected exactly the two exports",
             static_cast<unsigned long>(exports->NumberOfFunctions),
             static_cast<unsigned long>(used));
  log.Module(exports->NumberOfNames == 2, "export table has %lu names, expected 2",
             static_cast<unsigned long>(exports->NumberOfNames));
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* exported = pe.Text(names[i]);
    bool expected = false;
    for (const ExpectedExport& want : kExports)
      expected = expected || (exported != nullptr && std::string_view(exported) == want.name);
    log.Module(expected, "export name %lu is \"%s\", not one of the two undecorated names",
               static_cast<unsigned long>(i), exported != nullptr ? exported : "(unreadable)");
  }

  for (size_t row = 0; row < std::size(kExports); ++row) {
    const ExpectedExport& want = kExports[row];
    bool found = false;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
      const char* exported = pe.Text(names[i]);
      if (exported == nullptr || std::string_view(exported) != want.name)
        continue;
      found = true;
      const DWORD ordinal = exports->Base + ordinals[i];
      const DWORD rva = ordinals[i] < exports->NumberOfFunctions ? functions[ordinals[i]] : 0;
      const bool forwarder = rva >= entry.VirtualAddress && rva - entry.VirtualAddress < entry.Size;
      log.Module(ordinal == want.ordinal, "row %zu: %s has ordinal %lu, expected %u", row,
                 want.name, static_cast<unsigned long>(ordinal), want.ordinal);
      log.Module(rva != 0 && !forwarder && pe.Executable(rva),
                 "row %zu: %s is not code of the module (RVA %08lx)", row, want.name,
                 static_cast<unsigned long>(rva));
      rvas[row] = forwarder ? 0 : rva;
    }
    log.Module(found, "row %zu: export table has no name %s", row, want.name);
  }
}

// Imports: only the listed system libraries, each named once; no delayed imports.
void CheckFileImports(const PeFile& pe, winkit::CheckLog& log) {
  const IMAGE_DATA_DIRECTORY& entry = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  bool seen[std::size(kAllowedImports)] = {};
  if (entry.VirtualAddress != 0) {
    for (DWORD at = entry.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* descriptor = pe.At<IMAGE_IMPORT_DESCRIPTOR>(at);
      if (!log.Module(descriptor != nullptr, "import directory runs outside the file"))
        break;
      if (descriptor->Name == 0 && descriptor->FirstThunk == 0)
        break;
      const char* library = pe.Text(descriptor->Name);
      bool allowed = false;
      for (size_t i = 0; i < std::size(kAllowedImports); ++i) {
        if (library != nullptr && SameNameIgnoringCase(library, kAllowedImports[i])) {
          log.Module(!seen[i], "imports from %s are listed twice", library);
          seen[i] = true;
          allowed = true;
        }
      }
      log.Module(allowed, "the driver imports from %s, which is neither %s nor %s",
                 library != nullptr ? library : "(unreadable)", kAllowedImports[0],
                 kAllowedImports[1]);
    }
  }
  for (size_t i = 0; i < std::size(kAllowedImports); ++i)
    log.Module(seen[i], "the driver does not import from %s", kAllowedImports[i]);
  log.Module(pe.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress == 0,
             "the driver has delayed imports");
}

// Sections: every one that stays in memory once loaded is one of the listed, and none is there
// twice. A name longer than eight characters (as .eh_frame is) shows as "/" and a number.
void CheckFileSections(const PeFile& pe, winkit::CheckLog& log) {
  bool seen[std::size(kLoadedSections)] = {};
  for (WORD i = 0; i < pe.SectionCount(); ++i) {
    const IMAGE_SECTION_HEADER& section = pe.Section(i);
    const auto* raw = reinterpret_cast<const char*>(section.Name);
    const std::string_view name(raw, strnlen(raw, IMAGE_SIZEOF_SHORT_NAME));
    if ((section.Characteristics & IMAGE_SCN_MEM_DISCARDABLE) != 0)
      continue;
    bool listed = false;
    for (size_t k = 0; k < std::size(kLoadedSections); ++k) {
      if (name == kLoadedSections[k]) {
        log.Module(!seen[k], "the section %s is there twice", kLoadedSections[k]);
        seen[k] = true;
        listed = true;
      }
    }
    log.Module(listed,
               "the driver holds the section \"%.*s\" (%lu bytes), which is not one it uses",
               static_cast<int>(name.size()), name.data(),
               static_cast<unsigned long>(section.Misc.VirtualSize));
  }
}

void CheckFileVersion(const std::string& path, winkit::CheckLog& log) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (!log.Module(size != 0, "no version resource in %s", path.c_str()))
    return;
  std::vector<char> block(size);
  if (!log.Module(GetFileVersionInfoA(path.c_str(), 0, size, block.data()) != 0,
                  "GetFileVersionInfoA failed for %s", path.c_str()))
    return;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  char root[] = "\\";
  if (!log.Module(VerQueryValueA(block.data(), root, reinterpret_cast<void**>(&info), &length) &&
                      info != nullptr && length >= sizeof(VS_FIXEDFILEINFO) &&
                      info->dwSignature == VS_FFI_SIGNATURE,
                  "version resource has no fixed file information"))
    return;
  log.Module(info->dwFileVersionMS == kFileVersionMs && info->dwFileVersionLS == kFileVersionLs,
             "file version is %lu.%lu.%lu.%lu, expected 3.0.0.6",
             static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
}

// ---- The loaded module -------------------------------------------------------------------------

bool InModuleCode(HMODULE module, const void* address) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto* at = static_cast<const uint8_t*>(address);
  if (at < base || static_cast<size_t>(at - base) >= nt->OptionalHeader.SizeOfImage)
    return false;
  const auto rva = static_cast<DWORD>(at - base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (rva >= section->VirtualAddress && rva - section->VirtualAddress < section->Misc.VirtualSize)
      return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
  }
  return false;
}

}  // namespace

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full)
    return std::string();
  return std::string(full, length);
}

bool LoadDriver(const std::string& path, winkit::CheckLog& log, LoadedDriver* driver) {
  *driver = {};
  if (!log.Module(GetModuleHandleA(kModuleName) == nullptr,
                  "the driver is still loaded; a fresh object is out of reach"))
    return false;
  driver->module = LoadLibraryA(path.c_str());
  if (!log.Module(driver->module != nullptr, "LoadLibraryA(%s) failed, error %lu", path.c_str(),
                  static_cast<unsigned long>(GetLastError())))
    return false;
  char loaded[MAX_PATH] = "";
  GetModuleFileNameA(driver->module, loaded, sizeof loaded);
  if (!log.Module(SameNameIgnoringCase(loaded, path), "loaded %s, expected the file %s", loaded,
                  path.c_str()))
    return false;
  const void* getInterface = Export(driver->module, kGetInterfaceName);
  driver->versionExport = Export(driver->module, kGetVersionName);
  if (!log.Module(getInterface != nullptr && driver->versionExport != nullptr,
                  "the driver lacks %s or %s", kGetInterfaceName, kGetVersionName))
    return false;
  const uint32_t version = CallVersionExport(*driver, log);
  if (!log.Module(version == hv::kInterfaceVersion, "%s returned %08lx, expected %08lx",
                  kGetVersionName, static_cast<unsigned long>(version),
                  static_cast<unsigned long>(hv::kInterfaceVersion)))
    return false;
  uint32_t result = 1;
  driver->object = CallInterfaceExport(getInterface, log, &result);
  return log.Module(result == 0 && driver->object != nullptr,
                    "%s returned %lu and the object %p, expected 0 and an object",
                    kGetInterfaceName, static_cast<unsigned long>(result),
                    static_cast<void*>(driver->object));
}

bool UnloadDriver(LoadedDriver* driver, winkit::CheckLog& log) {
  if (driver->module == nullptr)
    return true;
  const bool freed = FreeLibrary(driver->module) != 0;
  *driver = {};
  return log.Module(freed && GetModuleHandleA(kModuleName) == nullptr,
                    "FreeLibrary did not unload the driver");
}

uint32_t CallVersionExport(const LoadedDriver& driver, winkit::CheckLog& log) {
  return CallCdecl(driver.versionExport, nullptr, 0, kGetVersionName, log).eax;
}

void CheckModule(const std::string& path, winkit::CheckLog& log) {
  PeFile pe;
  DWORD rvas[std::size(kExports)] = {};
  if (pe.Read(path, log)) {
    CheckFileExports(pe, log, rvas);
    CheckFileImports(pe, log);
    CheckFileSections(pe, log);
  }
  CheckFileVersion(path, log);

  LoadedDriver driver;
  if (!LoadDriver(path, log, &driver))
    return;
  HMODULE module = driver.module;
  const auto* base = reinterpret_cast<const uint8_t*>(module);

  for (size_t row = 0; row < std::size(kExports); ++row) {
    const ExpectedExport& want = kExports[row];
    const void* byName = Export(module, want.name);
    const void* byOrdinal = Export(module, Ordinal(want.ordinal));
    log.Module(byName != nullptr && byName == byOrdinal && byName == base + rvas[row],
               "row %zu: %s by name is %p, by ordinal %u is %p, in the file at %p", row, want.name,
               byName, want.ordinal, byOrdinal, static_cast<const void*>(base + rvas[row]));
  }
  log.Module(Export(module, Ordinal(3)) == nullptr, "an export with ordinal 3 exists");

  // Two calls hand out the same object, both with the result 0.
  uint32_t first = 1;
  uint32_t second = 1;
  const void* getInterface = Export(module, kGetInterfaceName);
  hv::Object* object1 = CallInterfaceExport(getInterface, log, &first);
  hv::Object* object2 = CallInterfaceExport(getInterface, log, &second);
  log.Module(first == 0 && second == 0 && object1 == driver.object && object2 == driver.object,
             "%s: results %lu and %lu, objects %p and %p, expected 0 and %p each time",
             kGetInterfaceName, static_cast<unsigned long>(first),
             static_cast<unsigned long>(second), static_cast<void*>(object1),
             static_cast<void*>(object2), static_cast<void*>(driver.object));

  // Every table entry is code of the driver: the table has 58 real entries.
  void* const* table = *reinterpret_cast<void* const* const*>(driver.object);
  for (int slot = 0; slot < hv::kSlotCount; ++slot) {
    log.Module(InModuleCode(module, table[slot]),
               "table entry %d (%s) is %p, not code of the driver module", slot, hv::SlotName(slot),
               table[slot]);
  }

  UnloadDriver(&driver, log);
}

}  // namespace slottest
