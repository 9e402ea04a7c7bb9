#pragma once
// The 3D diagrams' side of a records pass. A diagram travels as a "diagram3d" row of the
// "explanations" feed plus two files of the file store: its packed form under "answers" and
// its picture under "thumbs", both named "<id>-<updated ms>". Deletions made here go first
// (never for the diagram still held for undo), then the feed brings in what other computers
// made, changed or deleted (the newer "updated_at" wins), then what changed here goes up.
//
// The state's "server" map holds each diagram id as the server knows it; ids are compared
// without regard to ASCII case, as the diagrams store does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "library/diagrams.hpp"
#include "sync/state.hpp"

namespace sync_ {

// The largest packed diagram taken from the server, like the pictures' limit.
inline constexpr std::size_t kMaxPackedBytes = 4'000'000;
inline constexpr std::size_t kMaxPictureBytes = 4'000'000;

// "u/<user>/thumbs|answers/<name>" (a name of A–Z, a–z, 0–9, "-" and "_") as
// "v1/files/<kind>/<name>"; none for any other value.
std::optional<std::string> files_path_for_key(const Row& value);
// The request paths the "diagram3d" rows of one feed page will need, in page order: the
// packed file and picture of a row newer than the local copy (or with none here), the
// picture alone of a row as new as the local copy that has no picture here.
std::vector<std::string> changes_from_items(const Row& items, framework::App& app);
// A fetched picture is taken only as a JPEG of 2 to 3,999,999 bytes answered with 200.
bool usable_picture(const std::optional<Reply>& reply);

Row diagram_row(const diagrams::Diagram& d, const std::string& answer_key,
                const std::optional<std::string>& thumb_key);
Row diagram_delete_row(const std::string& id, std::int64_t at_ms);

enum class RowOutcome { Unchanged, Changed, Failed };
// One "diagram3d" row of the feed (or of a "stale" push result). `cache` holds the page's
// files fetched ahead; what is not in it is fetched now.
RowOutcome apply_diagram_row(State& state, PassContext& ctx, const Row& row, const ReplyMap* cache);
// Asks the server to drop a diagram version's two files; the answers are not looked at.
void delete_diagram_files(PassContext& ctx, const std::string& id, std::int64_t ms);

// Deletions of diagrams gone here, then the feed (note links and diagrams), then uploads.
// Never fails; the pass goes on whatever happens here.
void sync_explanations_and_diagrams(LoadedState& loaded, PassContext& ctx);

}  // namespace sync_
