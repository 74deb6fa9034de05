// HTTP transfers from the patch web server.
#pragma once

#include <string>
#include <string_view>

namespace vx {

struct ServerAddress {
  std::string host;    // may carry ":port"
  std::string folder;  // begins and ends with "/"
};

// Splits "http://host/folder" into host and folder.
ServerAddress SplitServerAddress(std::string_view server);

// Appends the text of server + name to *contents, followed by "\n". Returns an
// error text for the log, empty on success.
std::string HttpGetFileContents(std::string_view server, std::string_view name,
                                std::string* contents);

// Downloads server + remote to local_path and checks it against expected_md5
// (32 hex digits; empty: no check). 1 written and verified, 0 failed or
// aborted, -1 not verified; on 0 and -1 the local file is gone.
int HttpDownloadFile(std::string_view server, std::string_view remote,
                     std::string_view local_path, std::string_view expected_md5);

// Deletes cached copies of every URL that names the patch host.
void PurgeUpdaterCache();

}  // namespace vx
