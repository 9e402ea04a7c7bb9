#pragma once
// The part of a pass that exchanges folders, notes, reminders and snippets: pull, wanted
// formatted texts, push (texts first), deletions, then forgetting vanished records.
#include <expected>

#include "sync/state.hpp"

namespace sync_ {

std::expected<void, ServerError> sync_records(LoadedState& loaded, PassContext& ctx);

// The error a pass gives when it was told to stop (the sign-out check ran out of time).
ServerError stopped_error();

}  // namespace sync_
