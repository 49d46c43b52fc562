// The one way a host in the same process follows the simulated card: the card library's export
// KorvuSimAttach, a plain C function beside the seven entry points. A host that is not the
// simulator never calls it; the card then writes only its files (KORVU_SIM_RECORD,
// KORVU_SIM_TRACE).
//
// Who calls it, when: the host, after a call of the driver that may have loaded the card (Open).
// It finds the card library the driver loaded by the card's own name among the process's modules
// (korvudll.dll, korvudll.so), looks the export up and calls it. The card maker's library, or a
// library standing between the driver and the simulated card, has no such export: the host then
// does without, as with a real card.
//
// Threads: the card takes calls from any thread, one at a time; its entry points and
// KorvuSimAttach hold the card's one lock while they run, and every callback is called from inside
// an entry point, on the thread calling it, with that lock held. So a callback:
// - must not call the card: such a call is refused (an entry point does nothing, records nothing
//   and answers as an idle card: 1, or 255 for a read; KorvuSimAttach returns
//   KORVU_SIM_ATTACH_BUSY), and the card says so once a load on standard error;
// - must not wait for another thread that may itself be calling the card (a lock of the host's
//   own that such a thread holds, a join), or both wait for good.
//
// What the card does once attached, until it is unloaded or detached, in the order it records its
// events:
// - line_part and line_end: each line of its readable trace, in parts (line_end ends the line);
// - event: each event of its call record as the record's line, without line end (the format of
//   korvu_language/record.h), except the reads that `read` answered;
// - read: when not null, the host's clock answers every KORVU_ReadByte, and the card's own pace of
//   characters is off (the clock's card is then the only one speaking); a read script of the
//   control file still replaces the answers.
// Any callback may be null: the card then leaves that part out. What happened in the load before
// the attach (the load itself, Open's calls) is handed over first, in order, so the host sees the
// whole load; the card keeps up to KORVU_SIM_EARLY_EVENTS events for it.
//
// KorvuSimAttach(NULL) detaches. The struct is copied; `context` must stay valid until the card is
// unloaded or detached.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define KORVU_SIM_ATTACH_CALL __cdecl
#else
#define KORVU_SIM_ATTACH_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The layout of KorvuSimHost below; a card refuses any other.
#define KORVU_SIM_HOST_VERSION 1u
#define KORVU_SIM_ATTACH_EXPORT "KorvuSimAttach"

// Events of a load the card keeps until a host attaches.
#define KORVU_SIM_EARLY_EVENTS 4096u

struct KorvuSimHost {
  uint32_t version;  // KORVU_SIM_HOST_VERSION
  void* context;     // handed to every callback
  void (*line_part)(void* context, const char* text, uint32_t size);
  void (*line_end)(void* context);
  void (*event)(void* context, const char* line, uint32_t size);
  int32_t (*read)(void* context);
};

// What KorvuSimAttach returns.
enum KorvuSimAttachResult {
  KORVU_SIM_ATTACHED = 0,            // attached (or detached, for NULL)
  KORVU_SIM_ATTACH_BAD_VERSION = 1,  // a layout this card does not know: nothing attached
  KORVU_SIM_ATTACH_TOO_LATE = 2,     // the load's start is no longer kept: nothing attached
  KORVU_SIM_ATTACH_TAKEN = 3,        // another host is attached: nothing changed
  KORVU_SIM_ATTACH_NOTHING = 4,      // a card with nothing to follow (the null card, or unloaded)
  KORVU_SIM_ATTACH_BUSY = 5,  // called from inside one of the card's callbacks: nothing changed
};

int32_t KORVU_SIM_ATTACH_CALL KorvuSimAttach(const struct KorvuSimHost* host);
typedef int32_t(KORVU_SIM_ATTACH_CALL* KorvuSimAttachFn)(const struct KorvuSimHost* host);

#ifdef __cplusplus
}
#endif
