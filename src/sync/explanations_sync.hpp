#pragma once
// The saved explanations' side of a records pass: the ones made here go up once per person
// (their answer and picture into the file store, their row into the "explanations" feed),
// and the feed's explanation rows tell which note holds which explanation, for notes that
// came from another computer.
#include <expected>
#include <functional>
#include <string>

#include "library/explanations.hpp"
#include "sync/state.hpp"

namespace sync_ {

// True when the explanation was never uploaded for this person.
bool needs_upload(const explanations::SavedExplanation& record, const std::string& person);
// The row of a saved explanation for the "explanations" feed.
Row explanation_row(const explanations::SavedExplanation& record, const std::string& answer_key,
                    const std::optional<std::string>& thumb_key);
// Applies one page's "notebook" rows to the note links.
void apply_note_link_rows(const Row& items, std::map<std::string, NoteLink>& links);
// The note links as the commands read them.
void publish_note_links(const State* state);

// Uploads the saved explanations not yet uploaded for the pass's person. A failure ends the
// pass.
std::expected<void, ServerError> upload_saved_explanations(LoadedState& loaded, PassContext& ctx);
// Reads the feed for the note links; never fails. `on_page` sees each page's items after
// the note links were taken from them; when it answers false the page is not finished: its
// cursor is not stored and reading stops, so that the next pass reads it again.
using FeedPageHook = std::function<bool(const Row& items)>;
void sync_explanation_links(LoadedState& loaded, PassContext& ctx, const FeedPageHook& on_page = {});

}  // namespace sync_
