#include "patching/extraction.h"

#include "diagnostics/log.h"
#include "patching/extraction_check.h"
#include "platform/files.h"
#include "platform/staging.h"
#include "platform/text.h"
#include "platform/unzip.h"
#include "platform/zip_directory.h"

namespace vx {

std::vector<std::string> g_ExtractedFiles;

namespace {

constexpr std::string_view kInflating = "  inflating: ";

struct VectorParts {
  std::string archive;
  std::string folder;       // empty: the current folder
  size_t folder_index = 0;  // of the folder in the vector; 0 without "-d"
  bool overwrite = false;   // "-o", alone or among other one-letter options
};

VectorParts ReadVector(const std::vector<std::string>& argv) {
  VectorParts parts;
  bool archive_seen = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "-d" && i + 1 < argv.size()) {
      parts.folder = argv[++i];
      parts.folder_index = i;
    } else if (!argv[i].empty() && argv[i][0] == '-') {
      if (argv[i].rfind("--", 0) != 0 && argv[i].find('o') != std::string::npos) {
        parts.overwrite = true;
      }
    } else if (!archive_seen) {
      archive_seen = true;
      parts.archive = argv[i];
    }
  }
  return parts;
}

struct Capture {
  std::vector<std::string> lines;
  platform::UnzipLineSink Sink() {
    return [this](std::string_view line, platform::UnzipStream stream) {
      if (stream == platform::UnzipStream::kOutput) lines.emplace_back(line);
    };
  }
};

void Refuse(std::string_view archive, std::string_view why, std::string_view member) {
  WriteLogId(2098, ShownPath(archive), false, kRed);
  WriteLog(why, member, true, kRed);
}

// Lists the archive with the same program and refuses it when a member could
// write outside the destination, or when its comment (which the program prints
// before the members) carries lines that would read as members it inflated.
// 0 when the archive may be extracted.
int CheckArchive(std::string_view archive) {
  Capture listing;
  int code = platform::Unzip().Run({"unzip.exe", "-Z", std::string(archive)}, listing.Sink());
  // 1 is a warning (for example extra bytes before the archive); the
  // extraction that follows reports it again.
  if (code > 1) return code;
  std::vector<ArchiveMember> members;
  if (!ParseMemberListing(listing.lines, &members)) {
    Refuse(archive, "UnzipArchive: the members could not be listed: ", archive);
    return kUnzipArchiveRefused;
  }
  std::string offending;
  if (FindRefusedMember(members, &offending)) {
    Refuse(archive, "UnzipArchive: refused member: ", offending);
    return kUnzipArchiveRefused;
  }

  // What a member is comes from the zip directory itself: the listing's
  // permission text is the making system's own (VMS shows "RWD,R,R" for a
  // link that UnZip still makes). Both must see the same members.
  std::vector<platform::ZipEntry> entries;
  std::string error;
  if (!platform::ZipDirectory().Read(archive, &entries, &error)) {
    Refuse(archive, "UnzipArchive: the zip directory could not be read: ", error);
    return kUnzipArchiveRefused;
  }
  if (entries.size() != members.size()) {
    Refuse(archive, "UnzipArchive: the members could not be listed: ", archive);
    return kUnzipArchiveRefused;
  }
  if (FindRefusedEntry(entries, &offending)) {
    Refuse(archive, "UnzipArchive: refused member: ", offending);
    return kUnzipArchiveRefused;
  }

  Capture comment;
  code = platform::Unzip().Run({"unzip.exe", "-z", std::string(archive)}, comment.Sink());
  if (code > 1) return code;
  // The first line names the archive; the comment follows.
  for (size_t i = 1; i < comment.lines.size(); ++i) {
    if (comment.lines[i].rfind(kInflating, 0) == 0) {
      Refuse(archive,
             "UnzipArchive: the archive comment imitates member lines: ", comment.lines[i]);
      return kUnzipArchiveRefused;
    }
  }
  return 0;
}

// Runs the program into `folder`; every inflated member is listed and logged
// as it is reported.
int Extract(const std::vector<std::string>& argv, std::string_view folder) {
  std::string prefix = platform::Files().NativePath(folder);
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  return platform::Unzip().Run(argv, [&](std::string_view line, platform::UnzipStream stream) {
    if (stream == platform::UnzipStream::kError) {
      WriteLog("unzip: ", line, true, kRed);
      return;
    }
    std::string name;
    if (!ParseInflatingLine(line, prefix, &name)) return;
    g_ExtractedFiles.push_back(name);
    WriteLogId(2099, name, false, kWhite);
  });
}

std::string StagingPath(std::string_view folder) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return path + std::string(kStagingFolderName);
}

// Extracts into a staging folder inside the destination, then moves what is
// there into the destination once it holds only plain files and folders, and
// never through a link that stands in the destination.
int ExtractStaged(const std::vector<std::string>& argv, const VectorParts& parts) {
  platform::ExtractionStaging& staging = platform::Staging();
  const std::string stage = StagingPath(parts.folder);
  bool created_folder = false;
  if (!staging.Prepare(parts.folder, stage, &created_folder)) {
    WriteLog("UnzipArchive: the extraction folder could not be made: ", ShownPath(stage), true,
             kRed);
    return kUnzipDestinationFailed;
  }
  std::vector<std::string> staged_argv = argv;
  if (parts.folder_index > 0) {
    staged_argv[parts.folder_index] = stage;
  } else {
    staged_argv.insert(staged_argv.end(), {"-d", stage});
  }

  int code = Extract(staged_argv, stage);
  std::string offending;
  platform::StagingResult result = staging.Check(stage, &offending);
  if (result == platform::StagingResult::kOk) {
    result = staging.MoveInto(stage, parts.folder, parts.overwrite, &offending);
  }
  switch (result) {
    case platform::StagingResult::kOk:
      break;
    case platform::StagingResult::kNotPlain:
      Refuse(parts.archive, "UnzipArchive: refused member: ", offending);
      code = kUnzipArchiveRefused;
      break;
    case platform::StagingResult::kNotPlainInFolder:
      Refuse(parts.archive,
             "UnzipArchive: refused, not a plain file or folder in the destination: ", offending);
      code = kUnzipArchiveRefused;
      break;
    case platform::StagingResult::kConflict:
    case platform::StagingResult::kFailed:
      WriteLog("UnzipArchive: could not be moved into the destination: ", ShownPath(offending),
               true, kRed);
      code = kUnzipDestinationFailed;
      break;
  }
  if (!staging.Remove(stage)) {
    WriteLog("UnzipArchive: the staging folder could not be removed: ", ShownPath(stage), true,
             kRed);
  }
  if (code == kUnzipArchiveRefused) {
    g_ExtractedFiles.clear();
    if (created_folder) staging.Remove(parts.folder);
  }
  return code;
}

}  // namespace

bool ParseInflatingLine(std::string_view line, std::string_view folder_prefix, std::string* name) {
  if (line.substr(0, kInflating.size()) != kInflating) return false;
  std::string_view rest = line.substr(kInflating.size());
  // The program pads names with blanks to line up its columns.
  size_t end = rest.find_last_not_of(' ');
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(0, end + 1);
  if (!folder_prefix.empty() && rest.substr(0, folder_prefix.size()) == folder_prefix) {
    rest.remove_prefix(folder_prefix.size());
  }
  *name = LowerAscii(TrimWhiteSpace(rest));
  return true;
}

int UnzipArchive(const std::vector<std::string>& argv) {
  g_ExtractedFiles.clear();
  VectorParts parts = ReadVector(argv);
  if (platform::Unzip().ProgramPath().empty()) {
    WriteLog("The unzip program was not found; install Info-ZIP UnZip (unzip). Archive: ",
             parts.archive, false, kRed);
    return platform::kUnzipNotFound;
  }
  int code = CheckArchive(parts.archive);
  if (code == 0) code = ExtractStaged(argv, parts);
  if (code == platform::kUnzipNotStarted) {
    WriteLog("UnzipArchive: the unzip program could not be run: ", platform::Unzip().ProgramPath(),
             true, kRed);
  }
  return code;
}

std::vector<std::string> GamePatchUnzipVector(std::string_view archive) {
  return {"unzip.exe", "-o", "-j", std::string(archive), "-d", "temp"};
}

std::vector<std::string> OptionalContentUnzipVector(std::string_view archive,
                                                    std::string_view game_folder) {
  return {"unzip.exe", "-o", std::string(archive), "-d", std::string(game_folder)};
}

}  // namespace vx
