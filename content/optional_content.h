// Optional content: the catalogue of extra packages for this edition and
// language, the offer of each package the installation lacks, the packages
// the user never wants to hear about again, and the installation of the
// packages the user accepts.
//
// Runs on the update worker thread, in the game folder; reports through the log.
#pragma once

#include <string>
#include <string_view>

#include "content/optional_content_list.h"
#include "patching/extraction_check.h"  // IsPlainFileName, the rule for a catalogue's names
#include "records/window.h"

namespace vx {

// The whole step. False when the catalogue or a package's checksum file cannot
// be fetched, or the game folder cannot be read from the registry; true
// otherwise (also when nothing was offered).
bool CheckOptionalContent(std::string_view languageName);

// Where a key file is looked for: the folder its last three letters choose
// ("modules\", "hak\", "docs\", ...), or the game folder itself ("").
std::string KeyFileFolder(std::string_view keyFile);
// The key file is a document (txt or htm), opened once it is installed.
bool IsDocumentKeyFile(std::string_view keyFile);

// The registry key of the never-notify record: one text value per declined
// package, named after its key file, holding the MD5 it had when declined.
std::string NeverNotifyKey();

// The offer dialog's texts for one entry, from the message catalogue.
ContentOffer BuildContentOffer(const OptionalContentEntry& entry);

// Opens a web address with the shell when it is an http or https address;
// false for any other text (it is not handed to the shell).
bool OpenWebAddress(std::string_view url);

}  // namespace vx
