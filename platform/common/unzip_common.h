// What both UnZip runners share: the argument vector in the system's
// notation, and the program's output split into lines for the sink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/unzip.h"

namespace vx::platform::common {

// The vector as the program gets it: the archive and the "-d" folder as
// Files().NativePath(...), everything else as given.
std::vector<std::string> UnzipNativeArguments(const std::vector<std::string>& argv);

// Splits one stream into lines for the sink. With `drop_carriage_returns`, a
// line's "\r" before its "\n" goes too (a Windows program's text output).
class UnzipLineReader {
 public:
  UnzipLineReader(UnzipStream stream, const UnzipLineSink& sink, bool drop_carriage_returns)
      : stream_(stream), sink_(sink), drop_carriage_returns_(drop_carriage_returns) {}
  void Add(const char* data, size_t size);
  // Delivers a last line that has no line end.
  void Finish();

 private:
  void Deliver(std::string_view line);
  UnzipStream stream_;
  const UnzipLineSink& sink_;
  bool drop_carriage_returns_;
  std::string pending_;
};

}  // namespace vx::platform::common
