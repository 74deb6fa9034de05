#include "ui/window/message_box.h"

namespace vx::ui {
namespace {

// The words of the system's own message boxes, by the catalogue's offsets.
struct ButtonWords {
  int offset;
  const char* ok;
  const char* cancel;
  const char* yes;
  const char* no;
  const char* retry;
};

constexpr ButtonWords kWords[] = {
    {0, "OK", "Cancel", "Yes", "No", "Retry"},
    {200, "OK", "Annuler", "Oui", "Non", "Réessayer"},
    {400, "OK", "Abbrechen", "Ja", "Nein", "Wiederholen"},
    {600, "Aceptar", "Cancelar", "Sí", "No", "Reintentar"},
    {800, "OK", "Annulla", "Sì", "No", "Riprova"},
    {1000, "확인", "취소", "예", "아니요", "다시 시도"},
    {1200, "OK", "Anuluj", "Tak", "Nie", "Ponów próbę"},
    {1400, "OK", "キャンセル", "はい", "いいえ", "再試行"},
    {1600, "ОК", "Отмена", "Да", "Нет", "Повторить"},
};

const ButtonWords& WordsOf(int offset) {
  for (const ButtonWords& words : kWords) {
    if (words.offset == offset) return words;
  }
  return kWords[0];
}

}  // namespace

std::vector<BoxButton> BoxButtonsOf(MessageBoxButtons buttons, int language_offset) {
  const ButtonWords& w = WordsOf(language_offset);
  using R = MessageBoxResult;
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return {{R::kOk, w.ok}};
    case MessageBoxButtons::kOkCancel:
      return {{R::kOk, w.ok}, {R::kCancel, w.cancel}};
    case MessageBoxButtons::kYesNo:
      return {{R::kYes, w.yes}, {R::kNo, w.no}};
    case MessageBoxButtons::kYesNoCancel:
      return {{R::kYes, w.yes}, {R::kNo, w.no}, {R::kCancel, w.cancel}};
    case MessageBoxButtons::kRetryCancel:
      return {{R::kRetry, w.retry}, {R::kCancel, w.cancel}};
  }
  return {{R::kOk, w.ok}};
}

MessageBoxResult EscapeAnswer(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return MessageBoxResult::kOk;
    case MessageBoxButtons::kYesNo:
      return MessageBoxResult::kNo;
    default:
      return MessageBoxResult::kCancel;
  }
}

}  // namespace vx::ui
