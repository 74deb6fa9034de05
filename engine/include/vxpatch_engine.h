/* The patch engine's entry point, as the updater loads it from "Patchw32.dll".
 *
 * command: "\"<target folder>\" \"<patch file>\" -u " -- two texts (each quoted, or a
 * run of non-blank characters) in game notation ('\\' or '/'), then options. The
 * command is UTF-8 on every system (on Windows too, whatever its code pages, so that
 * any game folder can be named); a name that is not UTF-8 is one that does not exist.
 * The only option is -u: files already in their new state (size and SHA-256) are
 * skipped.
 *
 * The call returns when the apply has finished; `wait` is accepted for the sake of the
 * contract and has no effect. Callbacks arrive on the calling thread, in this order
 * (the ids are the VXPATCH_CB_ names below):
 *   PHASE       (const char*) phase text                                  -- informational
 *   CHECK       (const uint32_t*) 0..VXPATCH_PROGRESS_MAX through the check of old
 *               files                                                     -- heartbeat
 *   FILE_COUNT  (const uint32_t*) number of files the patch touches
 *   per file: FILE_START (const char*) path as stored in the patch, PROGRESS
 *               (const uint32_t*) 0..VXPATCH_PROGRESS_MAX, several and monotonic,
 *               FILE_DONE (null) when the file is staged
 *   COMMIT      (const char*) path of each file put in place (or removed) at the commit
 *   ERROR       (const char*) error text "vxpatch: ept<n> ...", n from the table of
 *               errors below; a FILE_START naming the file comes first when the error
 *               concerns one file. Names in the text have control characters and bytes
 *               that are not UTF-8 written as \xNN (FILE_START and COMMIT carry the
 *               paths themselves).
 * A null return from any callback stops the apply; the folder is left as it was. Should
 * undoing fail (after an error or a stop), the folder is left between its states under
 * the journal, the ERROR text (after a stop, an ERROR of its own) says "the folder is
 * not in a clean state", and the next apply finishes the undo.
 *
 * Results: 0 success; VXPATCH_RESULT_BUSY another apply holds the folder;
 * VXPATCH_RESULT_STOPPED stopped by the callback (also after an error reported through
 * ERROR when the callback answered stop); otherwise the error number (callback absent,
 * or it answered go on to the error).
 * Errors: 1 bad command or unknown option, 4 target folder missing, 6 patch file
 * missing, 7 patch file unreadable, 8 incompatible format version, 9 invalid patch
 * file, 15 old file missing, 16 new file already exists, 17 old file cannot be opened,
 * 18 new file cannot be created, 19 write failure, 20 read failure, 22 rename failure,
 * 25 verify of new file failed, 29 insufficient disk space, 33 temporary file cannot be
 * created, 36 old file has wrong contents, 38 a file to replace or remove is in use by
 * another program (on Windows: held open without sharing deletion, as the game holds
 * its files), found before anything is changed.
 *
 * On 32-bit Windows the entry point and the callback are stdcall, and the entry point is
 * exported as "RTPatchApply32@12".
 */
#ifndef VXPATCH_ENGINE_H_
#define VXPATCH_ENGINE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Callback message ids. */
enum {
  VXPATCH_CB_PHASE = 1,
  VXPATCH_CB_CHECK = 2,
  VXPATCH_CB_ERROR = 3,
  VXPATCH_CB_COMMIT = 4,
  VXPATCH_CB_PROGRESS = 5,
  VXPATCH_CB_FILE_COUNT = 6,
  VXPATCH_CB_FILE_START = 7,
  VXPATCH_CB_FILE_DONE = 8
};

/* The top of the CHECK and PROGRESS ranges. */
#define VXPATCH_PROGRESS_MAX 32768u

/* Results beside 0 and the error numbers. */
#define VXPATCH_RESULT_BUSY 32768u
#define VXPATCH_RESULT_STOPPED 32769u

/* The calling convention of the entry point and the callback. */
#if defined(_WIN32) && !defined(_WIN64)
#define VXPATCH_CALL __stdcall
#else
#define VXPATCH_CALL
#endif

/* Message id and a pointer-sized parameter; non-null return = go on, null = stop. */
typedef void*(VXPATCH_CALL* VxPatchCallback)(uint32_t id, void* param);

uint32_t VXPATCH_CALL RTPatchApply32(const char* command, VxPatchCallback callback, int32_t wait);

#ifdef __cplusplus
}
#endif

#endif /* VXPATCH_ENGINE_H_ */
