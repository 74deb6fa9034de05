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

// A code of our own beside the program's: the archive was refused before
// anything was extracted (a member is a symbolic link, names a path outside
// the destination, or the archive comment imitates the program's report).
inline constexpr int kUnzipArchiveRefused = 90;

// Empties g_ExtractedFiles, checks the archive's members, then runs UnZip with
// `argv` ("unzip.exe", options, archive, "-d", folder). Returns the program's
// exit code (0 success), kUnzipArchiveRefused, or platform::kUnzipNotFound /
// kUnzipNotStarted. Logs message 2099 for every listed member.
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
