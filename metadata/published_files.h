// The names under which the patch server publishes its files, and the keys
// of its version server. The updater builds them to fetch; the publisher
// toolkit builds the same names to write, so both come from here.
#pragma once

#include <string>
#include <string_view>

// The signature published beside each file: SignatureFileName and what is
// signed, shared with the download check one floor below.
#include "records/signature_text.h"

namespace vx {

// The product prefix of every published name, in lower case.
inline constexpr char kProductPrefix[] = "vxm2";

// Version server keys of the fixed records.
inline constexpr char kUpdaterInfoKey[] = "pc_autopatch";
inline constexpr char kVersionLookupKey[] = "pc_version_look_up";

// The updater's own files as installed, and the compressed updater's name on
// the server (the expanded file is "vxupdate.new", hence the "ne_").
inline constexpr char kUpdaterFile[] = "vxupdate.exe";
inline constexpr char kStubFile[] = "vxm2stub.exe";
inline constexpr char kEngineFile[] = "Patchw32.dll";
inline constexpr char kUpdaterPackage[] = "vxupdate.ne_";
inline constexpr char kConfigFile[] = "updaterconfig.txt";
// What the self-update leaves for the stub in the game folder, the backup the
// stub keeps, and the lock the updater holds while it hands over to the stub.
inline constexpr char kNewUpdaterFile[] = "vxupdate.new";
inline constexpr char kUpdaterBackupFile[] = "vxupdate.bak";
inline constexpr char kUtilsFolder[] = "utils";
inline constexpr char kRestartLockName[] = "vxupdate-restart";

// The information file that answers a version server key:
// lower case of "vxm2_" + key + ".txt".
std::string InfoFileNameForKey(std::string_view key);

// "vxm2_pc_autopatch.txt".
std::string UpdaterInfoFileName();
// "vxm2_pc_version_look_up.txt".
std::string VersionLookupFileName();

// Game patch information: key edition + "_" + language (case kept), file
// vxm2_<edition>_<language>.txt in lower case.
std::string GameInfoKey(std::string_view edition, std::string_view language);
std::string GameInfoFileName(std::string_view edition, std::string_view language);

// "vxm2_" + edition + "_" + language + "_from" + from + "_to" + to + ".zip",
// case as given; `from` and `to` are dot-free versions.
std::string PatchArchiveFileName(std::string_view edition, std::string_view language,
                                 std::string_view from, std::string_view to);
// The archive's name with its last four characters replaced by ".txt".
std::string ChecksumFileName(std::string_view archive);

// A compressed file's server name: the last character becomes "_"
// ("vxm2stub.exe" gives "vxm2stub.ex_").
std::string CompressedServerName(std::string_view installed);
// Keys of the updater information file, as the reader looks them up.
std::string StubPackageKey();                             // "vxm2stub.ex_"
std::string EnginePackageKey();                           // "patchw32.dl_"
std::string EngineKey();                                  // "patchw32.dll"
std::string ConfigVersionKey(std::string_view language);  // "latest<language>configversion"
std::string ConfigMd5Key(std::string_view language);      // "latest<language>configmd5"
// "vxm2_pc_" + language + "_config" + version without dots + ".txt", lower case.
std::string ConfigServerName(std::string_view language, std::string_view version);

// Optional content: key edition + "_" + language + "_optional_content" (case
// kept), file the same with "vxm2_" before and ".txt" after, in lower case.
std::string OptionalContentKey(std::string_view edition, std::string_view language);
std::string OptionalContentFileName(std::string_view edition, std::string_view language);
// A package's name on the server without ".zip" or ".txt": the key file name
// less its last four characters.
std::string PackageBaseName(std::string_view key_file);
// The folder of the game folder that holds a package's key file, chosen by the
// key file's last three letters in any case ("mod": "modules", "hak": "hak",
// "bmu": "music", "erf": "erf", "bik": "movies", "bic": "localvault", "txt"
// and "htm": "docs"); empty for any other.
std::string_view KeyFileFolderName(std::string_view key_file);

// The talk table archive of a language and its checksum file, lower case.
std::string TalkTableArchiveName(std::string_view language);
std::string TalkTableChecksumName(std::string_view language);

}  // namespace vx
