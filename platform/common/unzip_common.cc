/*
 * Rewrites the path arguments in one pass and cuts an output stream into lines as chunks arrive.
 * The reader holds an unfinished line in pending_ between Add calls, so Finish must follow the
 * last Add. Lines reach the sink as views that last only for the call.
 */
#include "platform/common/unzip_common.h"

#include "platform/files.h"

namespace vx::platform::common {

std::vector<std::string> UnzipNativeArguments(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  bool archive_seen = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i == 0) {
      out.push_back(arg);
    } else if (arg == "-d" && i + 1 < argv.size()) {
      out.push_back(arg);
      // The extra ++i uses up the folder, so it is not taken for the archive below.
      out.push_back(Files().NativePath(argv[++i]));
    } else if (!arg.empty() && arg[0] == '-') {
      out.push_back(arg);
    } else if (!archive_seen) {
      archive_seen = true;
      std::string native = Files().NativePath(arg);
      // A relative name starting with '-' would read as an option.
      if (!native.empty() && native[0] == '-') native = "./" + native;
      out.push_back(native);
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

// Add of "ab\ncd" delivers "ab" and keeps "cd"; Add of "e\n" then delivers "cde".
void UnzipLineReader::Add(const char* data, size_t size) {
  pending_.append(data, size);
  size_t start = 0;
  for (size_t newline; (newline = pending_.find('\n', start)) != std::string::npos;
       start = newline + 1) {
    Deliver(std::string_view(pending_).substr(start, newline - start));
  }
  pending_.erase(0, start);
}

void UnzipLineReader::Finish() {
  if (!pending_.empty()) Deliver(pending_);
  pending_.clear();
}

void UnzipLineReader::Deliver(std::string_view line) {
  if (drop_carriage_returns_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (sink_) sink_(line, stream_);
}

}  // namespace vx::platform::common
