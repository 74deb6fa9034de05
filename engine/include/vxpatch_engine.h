/* The patch engine's entry point, as the updater loads it from "Patchw32.dll".
 *
 * command: "\"<target folder>\" \"<patch file>\" -u " -- two texts (each quoted, or a
 * run of non-blank characters) in game notation ('\\' or '/'), then options. The only
 * option is -u: files already in their new state (size and SHA-256) are skipped.
 *
 * The call returns when the apply has finished; `wait` is accepted for the sake of the
 * contract and has no effect. Callbacks arrive on the calling thread, in this order:
 *   1  (const char*) phase text                                    -- informational
 *   2  (const uint32_t*) 0..32768 through the check of old files   -- heartbeat
 *   6  (const uint32_t*) number of files the patch touches
 *   per file: 7 (const char*) path as stored in the patch, 5 (const uint32_t*) progress
 *      0..32768, several and monotonic, 8 (null) when the file is staged
 *   4  (const char*) path of each file put in place (or removed) at the commit
 *   3  (const char*) error text "vxpatch: ept<n> ...", n from the table of errors below;
 *      a 7 naming the file comes first when the error concerns one file.
 * A null return from any callback stops the apply; the folder is left as it was.
 *
 * Results: 0 success; 32768 another apply holds the folder; 32769 stopped by the
 * callback (also after an error reported through 3 when the callback answered stop);
 * otherwise the error number (callback absent, or it answered go on to the error).
 * Errors: 1 bad command or unknown option, 4 target folder missing, 6 patch file
 * missing, 7 patch file unreadable, 8 incompatible format version, 9 invalid patch
 * file, 15 old file missing, 16 new file already exists, 17 old file cannot be opened,
 * 18 new file cannot be created, 19 write failure, 20 read failure, 22 rename failure,
 * 25 verify of new file failed, 29 insufficient disk space, 33 temporary file cannot be
 * created, 36 old file has wrong contents.
 */
#ifndef VXPATCH_ENGINE_H_
#define VXPATCH_ENGINE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Message id and a pointer-sized parameter; non-null return = go on, null = stop. */
typedef void* (*VxPatchCallback)(uint32_t id, void* param);

uint32_t RTPatchApply32(const char* command, VxPatchCallback callback, int32_t wait);

#ifdef __cplusplus
}
#endif

#endif /* VXPATCH_ENGINE_H_ */
