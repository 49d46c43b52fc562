/* Holds a driver loaded while another process upgrades or removes it, as a running screen reader
 * does, and shows afterwards that the loaded code still works.
 *
 *   installer-holder.exe DRIVER READY-FILE GO-FILE
 *
 * Loads DRIVER with LoadLibraryW, writes READY-FILE, waits until GO-FILE exists (at most two
 * minutes), then calls the driver's GetTTSInterfaceVersion export and prints its value.
 * Exit status: 0 when the call returns the interface version 0x03000000, 1 otherwise, 2 when the
 * driver does not load or the files cannot be used. */
#include <stdio.h>
#include <windows.h>

typedef DWORD (*version_fn)(void); /* cdecl, as the driver exports it */

int wmain(int argc, wchar_t **argv) {
  if (argc != 4) {
    fputs("usage: installer-holder.exe DRIVER READY-FILE GO-FILE\n", stderr);
    return 2;
  }
  HMODULE driver = LoadLibraryW(argv[1]);
  if (driver == NULL) {
    fprintf(stderr, "holder: LoadLibraryW failed with error %lu\n", GetLastError());
    return 2;
  }
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (ready == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "holder: cannot write the ready file, error %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(ready);
  for (int waited = 0; GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; waited += 50) {
    if (waited > 120000) {
      fputs("holder: no go file after two minutes\n", stderr);
      return 2;
    }
    Sleep(50);
  }
  version_fn version = (version_fn)(void (*)(void))GetProcAddress(driver, "GetTTSInterfaceVersion");
  if (version == NULL) {
    fputs("holder: the loaded driver has no GetTTSInterfaceVersion\n", stderr);
    return 1;
  }
  DWORD value = version();
  printf("holder: interface version 0x%08lx\n", (unsigned long)value);
  return value == 0x03000000UL ? 0 : 1;
}
