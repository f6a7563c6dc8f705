#include "app/api.h"

namespace quorix {

void Api::_push(std::string_view script) {
  panel_.push(script);
}

void Api::_log(std::string_view msg, std::string_view kind) {
  panel_.log(msg, kind);
}

void Api::_status(std::string_view status, std::string_view label, std::optional<std::string> sub) {
  panel_.status(status, label, std::move(sub));
}

void Api::_flash(std::size_t index) {
  panel_.flash(index);
}

}  // namespace quorix
