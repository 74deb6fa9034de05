// FTP downloads from the download sites, and the one entry that fetches a
// file from a site by HTTP or FTP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

struct FtpServerAddress {
  std::string host;    // may carry ":port"
  std::string folder;  // from the first "/" on; empty without one
};

// Splits "ftp://host/folder"; see FtpRemotePath for the path of a file.
FtpServerAddress SplitFtpServerAddress(std::string_view server);
// folder + "/" + name: "/pub/patches" gives "/pub/patches/name", no folder
// "/name", a folder ending in "/" a doubled slash.
std::string FtpRemotePath(const FtpServerAddress& address, std::string_view name);

// Downloads one file from an FTP server anonymously, in binary, actively or
// passively, and checks it against expected_md5. The download result: 1
// verified, 0 failed or aborted, -1 not verified (also when the file's bytes
// broke off or stalled before their end); the local file is gone unless the
// result is 1. Abort set on entry: 0, and the local file untouched. A
// `known_size` (0: none) bounds the body as HttpDownloadFile's does.
int FtpDownloadFile(std::string_view server, std::string_view remote, std::string_view local_path,
                    std::string_view expected_md5, bool passive, uint64_t known_size = 0);

// Downloads from one site: "http://" sites (and sites without a known prefix)
// over HTTP, "ftp://" sites over FTP in active mode, repeated once in passive
// mode when that failed (result 0) and no abort was asked for.
int DownloadFromServer(std::string_view server, std::string_view remote,
                       std::string_view local_path, std::string_view expected_md5,
                       uint64_t known_size = 0);

}  // namespace vx
