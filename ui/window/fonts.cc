#include "ui/window/fonts.h"

#include "platform/text.h"

namespace vx::ui {
namespace {

const char* RegionSuffix(int charset) {
  switch (charset) {
    case 128:
      return " JP";
    case 129:
      return " KR";
    case 136:
      return " TC";
    case 134:
      return " SC";
    default:
      return "";
  }
}

int Rank(std::string_view family, std::string_view suffix) {
  int rank = 0;
  if (family.find("Mono") != std::string_view::npos ||
      family.find("Serif") != std::string_view::npos) {
    rank += 2;
  }
  if (!suffix.empty() &&
      (family.size() < suffix.size() || family.substr(family.size() - suffix.size()) != suffix)) {
    rank += 1;
  }
  return rank;
}

}  // namespace

std::vector<std::string_view> WindowsFacesFor(int charset) {
  switch (charset) {
    case 128:
      return {"MS UI Gothic", "MS PGothic", "Meiryo UI"};
    case 129:
      return {"Gulim", "Malgun Gothic"};
    case 136:
      return {"PMingLiU", "Microsoft JhengHei"};
    case 134:
      return {"SimSun", "Microsoft YaHei"};
    default:
      return {};
  }
}

std::string PickCharsetFamily(int charset, const std::vector<std::string>& families,
                              const std::vector<std::string_view>& preferred) {
  for (std::string_view face : preferred) {
    for (const std::string& family : families) {
      if (EqualsNoCase(family, face)) return family;
    }
  }
  std::string best;
  int best_rank = 1 << 20;
  for (const std::string& family : families) {
    const int rank = Rank(family, RegionSuffix(charset));
    if (rank < best_rank) {
      best = family;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace vx::ui
