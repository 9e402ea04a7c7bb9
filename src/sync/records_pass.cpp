#include "sync/diagrams_sync.hpp"
#include "sync/explanations_sync.hpp"
#include "sync/hasher.hpp"
#include "sync/records_pass.hpp"

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "platform/clock.hpp"
#include "store/deletions.hpp"
#include "sync/note_html.hpp"
#include "sync/pull.hpp"
#include "sync/signout.hpp"

namespace sync_ {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "brisklet_desktop_lib::sync";
const std::array<std::string, 4> kPullOrder{"folders", "notes", "reminders", "snippets"};

bool stopped(const PassContext& ctx) { return ctx.credentials.stop.stop_requested(); }

// `map.find(id)`, trying `next` first; `next` is left after what was found.
template <class Map>
typename Map::const_iterator find_from(const Map& map, typename Map::const_iterator& next,
                                       const std::string& id) {
  if (next != map.end() && next->first == id) return next++;
  auto at = map.find(id);
  if (at != map.end()) next = std::next(at);
  return at;
}

void forget_deletions(std::string_view kind, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  auto path = deleted_here_path();
  if (!path) return;
  std::lock_guard lock(deletions_mutex());
  DeletedHere map = load_deleted_here(*path);
  auto it = map.find(std::string(kind));
  if (it == map.end()) return;
  const std::size_t before = it->second.size();
  std::erase_if(it->second, [&](const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  });
  if (it->second.size() == before) return;
  if (it->second.empty()) map.erase(it);
  save_deleted_here(*path, map);
}

Row deletion_row(std::string_view kind, const std::string& id, std::int64_t now) {
  Row row = {{"id", id}, {"title", ""}, {"is_pinned", false},
             {"created_at", now}, {"updated_at", now}, {"deleted_at", now}};
  if (kind == "notes") {
    row["body"] = "";
    row["color"] = "yellow";
    row["has_rich_text"] = false;
    row["content_r2_key"] = nullptr;
    row["attachment_names"] = Row::array();
    row["reminder_at"] = nullptr;
    row["archived_at"] = nullptr;
    row["folder_id"] = nullptr;
  } else {
    row["language"] = "plain";
    row["language_is_manual"] = false;
    row["code"] = "";
    row["source"] = "";
    row["last_copied_at"] = nullptr;
    row["copy_count"] = 0;
  }
  return row;
}

// A note's formatted text as the push needs it: the text, none when the note has none, or
// "unreadable" when content.html is there but cannot be read.
struct Content {
  std::optional<std::string> text;
  bool unreadable = false;
};
Content note_content(framework::App& app, const std::string& id) {
  auto store = notes::get_state(app).read();
  Content c;
  c.text = notes::read_note_content(*store, id);
  if (!c.text) {
    std::error_code ec;
    if (auto folder = notes::note_folder(store->root, id))
      c.unreadable = fs::exists(*folder / "content.html", ec);
  }
  return c;
}

std::expected<void, ServerError> apply_page(const std::string& kind, Fetched& page, State& state,
                                            PassContext& ctx) {
  framework::App& app = *ctx.app;
  if (!page.items.empty()) {
    // The local rows of the page's records, but for rows of the version last exchanged:
    // applying one of those never reads its local row.
    IdSet on_page;
    const SeenMap& seen_before = seen_of_kind(state, kind);
    for (const Row& row : page.items) {
      auto id = json_as_uuid(member(row, "id"));
      if (!id) continue;
      if (!is_bare_deletion(kind, row))
        if (auto s = seen_before.find(*id);
            s != seen_before.end() && s->second.ms == i64_or_zero(member(row, "updated_at")))
          continue;
      on_page.insert(on_page.end(), std::move(*id));
    }
    const LocalRows local = collect_local_rows_of(app, kind, ctx.user_id, on_page);
    if (kind == "notes") {
      std::vector<std::string> ahead;
      std::uint32_t total = 0;
      SeenMap& seen = seen_of_kind(state, kind);
      for (const Row& row : page.items) {
        if (is_bare_deletion(kind, row)) continue;
        ++total;
        if (auto path = note_text_to_fetch(row, local, seen)) ahead.push_back(*path);
      }
      if (is_available())
        update_status(app, [&](SyncStatus& s) {
          s.notes_total = total;
          s.notes_done = 0;
        });
      ctx.fetched = get_many(std::move(ahead), {}, ctx.credentials);
    }
    ctx.fetched_ahead = true;
    for (const Row& row : page.items) {
      if (stopped(ctx)) return std::unexpected(stopped_error());
      auto applied = pull_row(row, kind, local, state, ctx);
      if (!applied) {
        ctx.fetched_ahead = false;
        ctx.fetched.clear();
        return std::unexpected(applied.error());
      }
      if (*applied) ++ctx.in;
    }
    ctx.fetched_ahead = false;
    if (kind == "notes" && is_available()) {
      const auto wanted = static_cast<std::int64_t>(state.html_wanted.size());
      update_status(app, [&](SyncStatus& s) {
        s.notes_done = static_cast<std::uint32_t>(std::max<std::int64_t>(0, s.notes_total - wanted));
      });
    }
    ctx.fetched.clear();
  }
  if (page.cursor && !ctx.keep_cursor.contains(kind)) state.cursors[kind] = *page.cursor;
  return {};
}

void wanted_texts(LoadedState& loaded, PassContext& ctx) {
  State& state = loaded.state;
  framework::App& app = *ctx.app;
  const auto entries = state.html_wanted;
  std::vector<std::string> paths;
  for (const auto& [id, ms] : entries) {
    (*lock_pending_html())[id] = ms;
    paths.push_back(note_file_path(id));
  }
  ReplyMap replies = get_many(paths, [&app] { note_text_progress(app); }, ctx.credentials);
  std::size_t stored = 0;
  for (const auto& [id, ms] : entries) {
    std::optional<notes::Note> note;
    {
      auto store = notes::get_state(app).lock();
      if (const notes::Note* n = notes::find_note(*store, id)) note = *n;
    }
    if (!note || !same_version(time_ms(note->updated_at), ms)) {
      state.html_wanted.erase(id);
      forget_pending_html(id);
      emit_string_to_main(app, "note-html", id);
      continue;
    }
    auto reply = replies.find(note_file_path(id));
    if (reply == replies.end()) continue;
    auto text = fetch_note_html(reply->second.status, reply->second.body, id, ms);
    if (!text) continue;
    state.html_wanted.erase(id);
    forget_pending_html(id);
    if (*text) {
      auto store = notes::get_state(app).lock();
      if (notes::store_synced_note(*store, *note, **text))
        if (const notes::Note* n = notes::find_note(*store, id)) {
          seen_of_kind(state, "notes")[id] = Seen{ms, row_print(note_row(*n, ctx.user_id))};
          state.html[id] = ms;
          ctx.notes_changed = true;
          ++stored;
        }
    }
    emit_string_to_main(app, "note-html", id);
  }
  if (stored > 0) framework::log::info(kTarget, "sync: the formatting of {} notes came", stored);
  save_state(loaded);
}

std::expected<void, ServerError> push_kind(const std::string& kind, State& state, NoteWalk& walk,
                                           PassContext& ctx) {
  framework::App& app = *ctx.app;
  SeenMap& seen = seen_of_kind(state, kind);
  const IdSet held = held_aside_ids(kind);
  // The rows to send, and the prints of those records' rows as they were read here, for the
  // server's "saved" answers. Unchanged rows are not kept, and no second copy of a sent row
  // is: a "stale" answer meets the record's local row as it is once the answers are in.
  std::vector<std::pair<std::string, Row>> list;
  std::map<std::string, std::string> prints;
  // The rows come in id order, as the map of last exchanges is: one walk through it finds
  // every record's last exchange.
  auto last = seen.begin();
  auto consider = [&](const std::string& id, Row&& original, std::optional<std::string> made_print) {
    if (held.contains(id)) return;
    while (last != seen.end() && last->first < id) ++last;
    const bool exchanged = last != seen.end() && last->first == id;
    if (!exchanged && (kind == "reminders" || kind == "folders") && !member(original, "deleted_at").is_null())
      return;
    std::string print = made_print ? std::move(*made_print) : row_print(original);
    if (exchanged && !changed_since_seen(original, print, &last->second)) return;
    Row row = std::move(original);
    if (exchanged) {
      const std::int64_t u = i64_or_zero(member(row, "updated_at"));
      const std::int64_t m = last->second.ms;
      if (u == m || (u % 1000 == 0 && u <= m && m - u < 1000)) row["updated_at"] = m;
    }
    prints.emplace_hint(prints.end(), id, std::move(print));
    list.emplace_back(id, std::move(row));
  };
  if (kind == "notes") {
    // A note whose row is the one its last print came from is settled here, from the print:
    // no row is made for it.
    auto seen_at = seen.begin();
    auto unchanged = [&](const NoteMemo& m) {
      if (held.contains(m.id)) return true;
      while (seen_at != seen.end() && seen_at->first < m.id) ++seen_at;
      if (seen_at == seen.end() || seen_at->first != m.id) return false;
      return !changed_since_seen(m.print, m.updated_ms, &seen_at->second);
    };
    // What `unchanged` answers from besides the notes.
    Hasher settled;
    settled.add(seen.stamp());
    settled.add(static_cast<std::uint64_t>(held.size()));
    for (const auto& id : held) settled.add(std::string_view(id));
    for_each_note_row(
        app, ctx.user_id, walk, unchanged,
        [&](NoteMemo& m, Row&& original) {
          m.print = row_print(original);
          m.updated_ms = i64_or_zero(member(original, "updated_at"));
          m.printed = true;
          consider(m.id, std::move(original), m.print);
        },
        settled.value());
  } else {
    for (auto& [id, row] : collect_local_rows(app, kind, ctx.user_id)) consider(id, std::move(row), std::nullopt);
  }

  if (kind == "notes") {
    struct Upload {
      std::size_t at;
      std::string body;
      std::optional<std::expected<std::string, ServerError>> result;
    };
    std::vector<Upload> uploads;
    std::vector<std::size_t> unreadable;
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto& [id, row] = list[i];
      if (!member(row, "content_r2_key").is_string()) continue;
      const std::int64_t updated = i64_or_zero(member(row, "updated_at"));
      if (auto h = state.html.find(id); h != state.html.end() && h->second == updated) continue;
      Content content = note_content(app, id);
      if (content.unreadable) {
        // The text is here but cannot be read now: sending the row would tell the server the
        // note has no formatting left. It goes on a later pass.
        unreadable.push_back(i);
        continue;
      }
      if (!content.text) {
        row["content_r2_key"] = nullptr;
        continue;
      }
      uploads.push_back({i, note_html_file(id, updated, *content.text), std::nullopt});
    }
    std::vector<std::function<void()>> jobs;
    for (auto& u : uploads)
      jobs.emplace_back([&u, &list, &ctx] {
        u.result = upload_file("notes", note_file_id(list[u.at].first), std::move(u.body),
                               "application/json", ctx.credentials);
      });
    run_parallel(std::move(jobs), kParallel);
    std::optional<ServerError> failure;
    for (auto& u : uploads) {
      auto& [id, row] = list[u.at];
      if (*u.result) {
        row["content_r2_key"] = **u.result;
        state.html[id] = i64_or_zero(member(row, "updated_at"));
      } else if (u.result->error().status == 413) {
        framework::log::warn(kTarget,
                             "sync: a note's formatted text is too big for the server; it goes as plain text");
        row["content_r2_key"] = nullptr;
      } else {
        failure = u.result->error();
      }
    }
    if (failure) return std::unexpected(*failure);
    for (auto i = unreadable.rbegin(); i != unreadable.rend(); ++i)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
  }

  std::map<std::string, std::int64_t> sent;
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (auto& [id, row] : list) {
    if (auto rid = json_as_uuid(member(row, "id")))
      sent.insert_or_assign(sent.end(), *rid, i64_or_zero(member(row, "updated_at")));
    rows.push_back(std::move(row));
  }
  list.clear();
  if (stopped(ctx)) return std::unexpected(stopped_error());
  auto results = push_rows(kind, rows, ctx.credentials, false);
  std::vector<Row>().swap(rows);  // sent: not held while the answers are read
  if (!results) return std::unexpected(results.error());
  // A stale answer meets its record's local row as it is now: one changed here while the
  // push was out is not taken for the older one that went.
  IdSet stale;
  for (const PushResult& r : *results)
    if (r.status == "stale" && r.item) stale.insert(r.id);
  const LocalRows local = stale.empty() ? LocalRows{} : collect_local_rows_of(app, kind, ctx.user_id, stale);
  std::map<std::string, std::size_t> others;
  // The server answers in the order the rows went, which is the maps' order: each lookup
  // tries the place after the last one first.
  auto sent_next = sent.cbegin();
  auto print_next = prints.cbegin();
  auto seen_next = seen.begin();
  for (const PushResult& r : *results) {
    if (r.status == "saved") {
      auto s = find_from(sent, sent_next, r.id);
      auto p = find_from(prints, print_next, r.id);
      if (s == sent.end() || p == prints.end()) continue;
      Seen now{s->second, p->second};
      seen_next = std::next(seen.assign(seen_next, r.id, std::move(now)));
      ++ctx.out;
    } else if (r.status == "stale") {
      ++ctx.newer_there;
      if (r.item) {
        auto pulled = pull_row(*r.item, kind, local, state, ctx);
        if (!pulled) return std::unexpected(pulled.error());
        seen_next = seen.begin();  // the pull may have taken the entry it stood at
      }
    } else {
      ++others[r.status];
    }
  }
  if (!others.empty()) {
    std::string counts;
    for (const auto& [status, n] : others)
      counts += fmt::format("{}\"{}\": {}", counts.empty() ? "" : ", ", status, n);
    framework::log::warn(kTarget, "sync: {}: not saved {{{}}}", kind, counts);
  }
  return {};
}

std::expected<void, ServerError> send_deletions(const std::string& kind, State& state, NoteWalk& walk,
                                                PassContext& ctx) {
  framework::App& app = *ctx.app;
  SeenMap& seen = seen_of_kind(state, kind);
  const std::size_t known = seen.size();
  std::set<std::string> recorded;
  if (auto path = deleted_here_path()) {
    std::lock_guard lock(deletions_mutex());
    DeletedHere map = load_deleted_here(*path);
    if (auto ids = take_deleted_kind(map, kind)) recorded.insert(ids->begin(), ids->end());
  }
  // The ids of the map and of the recorded deletions that are not here: for notes, found
  // without listing every record when they are all here.
  IdSet gone;
  if (kind == "notes") {
    gone = notes_not_here(app, walk, seen, recorded);
  } else {
    const IdSet here = local_id_set(app, kind);
    // The map and the set iterate in the same byte order: one walk through each.
    auto present = here.begin();
    for (const auto& [id, s] : seen) {
      while (present != here.end() && *present < id) ++present;
      if (present == here.end() || *present != id) gone.insert(gone.end(), id);
    }
    for (const auto& id : recorded)
      if (!here.contains(id)) gone.insert(id);
  }
  std::vector<std::string> moot;
  for (const auto& id : recorded)
    if (!gone.contains(id) || !seen.contains(id)) moot.push_back(id);
  forget_deletions(kind, moot);
  for (const auto& id : moot) recorded.erase(id);

  std::vector<std::string> candidates;
  for (const auto& id : gone)
    if (seen.contains(id)) candidates.push_back(id);
  if (candidates.empty()) return {};
  // How many records of the kind the store holds (not the files on disk).
  std::size_t local_count = 0;
  if (kind == "notes")
    local_count = notes::get_state(app).lock()->notes.size();
  else
    local_count = snippets::get_state(app).lock()->list.size();
  if (local_count == 0 || (candidates.size() > 10 && known < 2 * candidates.size())) {
    const std::size_t before = candidates.size();
    std::erase_if(candidates, [&](const std::string& id) { return !recorded.contains(id); });
    if (const std::size_t held = before - candidates.size(); held > 0)
      framework::log::warn(kTarget, "sync: {}: {} deletes held back ({} here, {} known)", kind, held,
                           local_count, known);
  }
  if (candidates.empty()) return {};
  const std::int64_t now = time_ms(sync_::Time(platform::clock().wall().time_since_epoch()));
  std::vector<Row> rows;
  for (const auto& id : candidates) rows.push_back(deletion_row(kind, id, now));
  if (stopped(ctx)) return std::unexpected(stopped_error());
  auto results = push_rows(kind, rows, ctx.credentials, false);
  if (!results) return std::unexpected(results.error());
  for (const PushResult& r : *results) {
    if (r.status == "saved") {
      seen.erase(r.id);
      forget_deletions(kind, {r.id});
      ++ctx.deleted;
    } else if (r.status == "stale") {
      seen.erase(r.id);
      forget_deletions(kind, {r.id});
      if (r.item) {
        auto pulled = pull_row(*r.item, kind, LocalRows{}, state, ctx);
        if (!pulled) return std::unexpected(pulled.error());
      }
    } else {
      framework::log::warn(kTarget, "sync: {}: a delete was not saved ({})", kind, r.status);
    }
  }
  return {};
}

}  // namespace

ServerError stopped_error() { return {"the pass was stopped", std::string(kStoppedCode), 0}; }

std::expected<void, ServerError> sync_records(LoadedState& loaded, PassContext& ctx) {
  State& state = loaded.state;
  framework::App& app = *ctx.app;

  // 1. The four feeds at once, applied in order.
  std::array<std::optional<std::expected<Fetched, ServerError>>, 4> pages;
  std::vector<std::function<void()>> jobs;
  for (std::size_t i = 0; i < kPullOrder.size(); ++i) {
    std::optional<std::string> cursor;
    if (auto it = state.cursors.find(kPullOrder[i]); it != state.cursors.end()) cursor = it->second;
    jobs.emplace_back([&, i, cursor] { pages[i] = fetch_page(kPullOrder[i], cursor, ctx.credentials); });
  }
  run_parallel(std::move(jobs), kPullOrder.size());
  for (std::size_t i = 0; i < kPullOrder.size(); ++i) {
    if (!*pages[i]) return std::unexpected(pages[i]->error());
    if (auto applied = apply_page(kPullOrder[i], **pages[i], state, ctx); !applied) return applied;
    pages[i].reset();  // applied: its rows are not held through the push
  }
  emit_store_changes(ctx.notes_changed, ctx.reminders_changed, ctx.snippets_changed, app);
  save_state(loaded);
  if (stopped(ctx)) return std::unexpected(stopped_error());

  // 2. Formatted texts an earlier pull left waiting.
  if (!state.html_wanted.empty()) wanted_texts(loaded, ctx);

  // 3. Push, texts first.
  for (const auto& kind : kPullOrder) {
    if (stopped(ctx)) return std::unexpected(stopped_error());
    if (auto pushed = push_kind(kind, state, loaded.note_walk, ctx); !pushed) return pushed;
  }

  // 4. Deletions of notes and snippets.
  for (const std::string kind : {"notes", "snippets"}) {
    if (stopped(ctx)) return std::unexpected(stopped_error());
    if (auto sent = send_deletions(kind, state, loaded.note_walk, ctx); !sent) return sent;
  }

  // 5. Saved explanations, then 3D diagrams: deletions made here, the feed (note links and
  // diagrams from other computers), uploads. A failed row push of an explanation ends the
  // pass; nothing on the diagrams' side does.
  if (stopped(ctx)) return std::unexpected(stopped_error());
  if (auto uploaded = upload_saved_explanations(loaded, ctx); !uploaded) return uploaded;
  sync_explanations_and_diagrams(loaded, ctx);

  // 6. Folders and reminders the server had that are gone here: forgotten, nothing sent. A
  // reminder whose file is there but unreadable is still here.
  for (const std::string kind : {"folders", "reminders"}) {
    LocalRows local = collect_local_rows(app, kind, "");
    IdSet on_disk = kind == "reminders" ? ids_on_disk(app, kind) : IdSet{};
    seen_of_kind(state, kind).erase_if([&](const auto& entry) {
      return !local.contains(entry.first) && !on_disk.contains(entry.first);
    });
  }

  if (ctx.local_failure) return std::unexpected(*ctx.local_failure);
  return {};
}

}  // namespace sync_
