// The message dialog (one OK button) and the question dialog (the caller's buttons, one answer).
#include <memory>

#include "dialogs/ui_dialogs.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

// Title, wrapped text and the card around them; the card grows with the text.
Card text_card(float w, float h, float card_w, float wrap_w, const std::string& title,
               const std::string& text) {
  const float th = gfx::wrapped_height(text, 14, wrap_w);
  const Card c = begin_card(w, h, card_w, th + 150, title);
  gfx::text_wrapped({c.x, c.y, c.w, th + 4}, text, 14, C()->text, gfx::Align::left);
  return c;
}

}  // namespace

bool Message::draw(float w, float h) {
  const Card c = text_card(w, h, 520, 460, title, text);
  return button_rule(c, {i18n::T("btn.ok")}, true) == Answer::stay;
}

bool Confirm::draw(float w, float h) {
  const Card c = text_card(w, h, 580, 500, title, text);
  int b = ui::buttons(c, buttons, true);
  if (enter()) b = 0;
  if (esc()) b = static_cast<int>(buttons.size()) - 1;
  if (b < 0) return true;
  // Through a copy: the answer may close the whole stack (and this dialog) or open another one.
  if (std::function<void(int)> answer = on_choice) answer(b);
  return false;
}

void open_message_dialog(const std::string& title, const std::string& text) {
  push_dialog(std::make_unique<Message>(title, text));
}

void open_confirm_dialog(const std::string& title, const std::string& text,
                         const std::vector<std::string>& labels,
                         std::function<void(int)> on_choice) {
  auto d = std::make_unique<Confirm>();
  d->title = title;
  d->text = text;
  d->buttons = labels;
  d->on_choice = std::move(on_choice);
  push_dialog(std::move(d));
}

}  // namespace ui
