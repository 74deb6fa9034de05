// Zip extraction and the list of the files it wrote.
//
// Runs on the update worker thread; extractions never overlap.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The names of the members the last extraction inflated, in order: trimmed,
// lower-cased, without the destination folder. Members stored without
// compression are extracted but not listed.
extern std::vector<std::string> g_ExtractedFiles;

// Codes of our own beside the program's. Refused: nothing was written to the
// destination, because a member is a symbolic link, names a path outside the
// destination, or the archive comment imitates the program's report; or the
// extraction wrote something that is not a plain file or folder; or the
// destination holds a link (or another entry that is neither a plain file nor
// a folder) where the extraction would write.
inline constexpr int kUnzipArchiveRefused = 90;
// The destination folder could not be made, or what was extracted could not
// be moved into it (a file where the archive has a folder, or the reverse, or
// a failed rename; in the last case part of it may have been moved).
inline constexpr int kUnzipDestinationFailed = 91;

// Empties g_ExtractedFiles, checks the archive's members, then runs UnZip with
// `argv` ("unzip.exe", options, archive, "-d", folder) into a staging folder
// inside the destination, checks what it wrote and moves that into the
// destination: files there are replaced with "-o" and kept otherwise (UnZip
// itself sees an empty folder, so its -f and -u find nothing). Returns the
// program's exit code (0 success), kUnzipArchiveRefused,
// kUnzipDestinationFailed, or platform::kUnzipNotFound / kUnzipNotStarted.
// Logs message 2099 for every listed member.
int UnzipArchive(const std::vector<std::string>& argv);

// The vectors of the callers.
std::vector<std::string> GamePatchUnzipVector(std::string_view archive);
std::vector<std::string> OptionalContentUnzipVector(std::string_view archive,
                                                    std::string_view game_folder);

// Reads one line of the program's report: true and the listed name for an
// "  inflating: " line. `folder_prefix` is the destination as the program
// prints it, with its trailing '/' (empty without "-d").
bool ParseInflatingLine(std::string_view line, std::string_view folder_prefix, std::string* name);

}  // namespace vx
