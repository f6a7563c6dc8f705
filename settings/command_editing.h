#pragma once
// The nine edits of the command list that the control panel makes. Each works in place on a
// normalised list and answers whether it changed anything; a request that cannot be carried out
// (bad index, blank text, wrong item kind) leaves the list as it was. Arguments arrive from page
// script with any JSON type and are converted here.
#include <cstddef>
#include <optional>

#include "support/json.h"

namespace quorix::settings {

// A page argument as text: null gives "", numbers and truth values their JSON form (NaN and
// infinities ""), lists and mappings "".
std::string argument_text(const Json& value);

// Position in a list of `size` items: integer form, negatives counted from the end.
std::optional<std::size_t> resolve_index(const Json& index, std::size_t size);

bool add_command(Json& list, const Json& phrase, const Json& keys, const Json& hold,
                 const Json& repeat_count, const Json& repeat_delay);
bool add_title(Json& list, const Json& text);
bool edit_title(Json& list, const Json& index, const Json& text);
bool move_item(Json& list, const Json& index, const Json& direction);
// Moves the item at `index` to the position `target` (both 0 to length-1, as move_item takes
// them); the items between shift by one.
bool move_item_to(Json& list, const Json& index, const Json& target);
// Appends command and title items (an import): each goes through the rules of add_command (or
// add_title) and add_synonym; items those refuse are left out.
bool append_items(Json& list, const Json& items);
bool add_synonym(Json& list, const Json& index, const Json& synonym);
// hold, repeat_count and repeat_delay: null means "not given".
bool edit_command(Json& list, const Json& index, const Json& phrase, const Json& keys,
                  const Json& hold, const Json& repeat_count, const Json& repeat_delay);
bool edit_synonym(Json& list, const Json& cmd_index, const Json& syn_index, const Json& new_text);
bool delete_command(Json& list, const Json& index);
bool delete_synonym(Json& list, const Json& cmd_index, const Json& syn_index);

}  // namespace quorix::settings
