#pragma once
// The explain road: a question typed in the panel (or a saved answer opened there) answered
// as a step-by-step diagram drawn on the overlay. ExplainState holds what the next run asks
// about; every run remembers the generation it started with and is current only while that
// is still the state's generation: cancel_running raises it and stops the running job's
// request, so a superseded run feeds, reports and saves nothing.
//
// Runs are jobs of the blocking pool. The running job's handle is a stop source: a stop
// closes its model request at once and cuts its waits short.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "asking/card.hpp"
#include "asking/history.hpp"
#include "asking/panel.hpp"
#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "server/server.hpp"
#include "services/placement.hpp"

namespace explain {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::explain";
inline constexpr std::string_view kDefaultQuestion = "Explain this";
inline constexpr std::string_view kDefaultAsk = "Explain this step by step.";
inline constexpr std::string_view kNoDrawing =
    "Claude replied, but not with a drawing. Try asking again.";
inline constexpr std::string_view kSignInFailure =
    "Sign in to ask: the brisklet window is open for it. Then press Return to ask again.";
inline constexpr std::string_view kDailyLimitNotice =
    "You've used today's 3D ask. It resets at midnight. Here's the quick drawing.";
inline constexpr std::string_view kSceneNotDrawn =
    "Claude wrote a 3D scene, but it could not be drawn. Try asking again.";
inline constexpr std::string_view kCutNote =
    "the first reply ran out of room (max_tokens); asked again with less thinking";

struct Report {
  std::uint64_t elapsed_ms = 0;
  std::string route;
  std::vector<std::string> notes;
  std::string title;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
  std::optional<std::string> first_build_error;
  std::uint64_t steps = 0;
  std::uint64_t chars = 0;
  bool shown = false;
  bool operator==(const Report&) const = default;
};
using ExplainReport = Report;

// The handle of a running job.
using Task = std::shared_ptr<std::stop_source>;

// Managed state; one mutex, held for short copies only, never with the panel's, the
// overlay's or the history's lock.
struct ExplainState {
  std::mutex mutex;
  std::string question;
  std::optional<std::string> picture;    // PNG bytes of the marked region
  std::optional<std::string> thumbnail;  // PNG bytes for the history entry
  std::optional<history::PictureSignature> signature;
  std::string context;
  bool wants_3d = false;
  std::uint64_t generation = 0;
  Task task;
  std::optional<Report> last_report;
  std::uint64_t requests = 0;  // model requests sent, for the self-test
};

ExplainState& get_state(framework::App& app);

// What the explain road hands to the 3D diagrams store. Managed state, filled by the
// diagrams module; while a member is empty the road simply does without it.
struct DiagramHooks {
  // The prompt the "3D diagrams" page adds as context; a run whose context is exactly this
  // text was asked from that page.
  std::string page_prompt;
  // A flat drawing that a 3D ask from the page came back as.
  std::function<void(framework::App&, const std::string& question, const std::string& title,
                     const std::vector<std::string>& step_titles, const std::string& drawing)>
      record_made;
  // A 3D scene that built: recorded, and its picture taken from the stage.
  std::function<void(framework::App&, const std::string& question, const std::string& title,
                     const std::vector<std::string>& step_titles, const std::string& code,
                     bool from_screen, std::uint64_t generation)>
      record_and_send_picture;
  // A saved diagram played again: whether it has its picture, and taking it when not.
  std::function<bool(framework::App&, const std::string& id)> has_picture;
  std::function<void(framework::App&, const std::string& id, std::uint64_t generation)>
      send_picture_later;
};

struct Placement {
  framework::Rect panel;
  framework::Rect overlay;
  double scale = 1;
  bool operator==(const Placement&) const = default;
};
using ExplainPlacement = Placement;

// The panel in a column at the right edge of the monitor, the overlay over the rest.
Placement placement_for(const framework::Rect& monitor, double scale);
// On the monitor under the pointer, else the primary one.
std::optional<Placement> placement(framework::App& app);

// ---- Panel and views ------------------------------------------------------------------------

void clear_panel(framework::App& app);
void set_panel_text(framework::App& app, std::vector<panel::Step> steps, std::string title,
                    std::int64_t index, bool streaming);
panel::PanelPayload panel_payload(framework::App& app);
// Forgets the overlay's snapshot and tells its page "reset".
void reset_views(framework::App& app);
void show_overlay_at(framework::App& app, const framework::Rect& frame, double scale);

// Cancels the running explanation, takes the new question and what goes with it, resets
// the panel to it ("idle", no steps), resets the views, and places and shows the panel.
void prepare_panel(framework::App& app, std::string question, std::optional<std::string> picture,
                   std::optional<history::PictureSignature> signature,
                   std::optional<std::string> thumbnail, std::string context);

// ---- Runs ------------------------------------------------------------------------------------

// The generation goes up and the running job is stopped.
void cancel_running(framework::App& app);
bool is_current(framework::App& app, std::uint64_t generation);
// A run for what the state holds; fresh skips the saved answers.
void start(framework::App& app, bool fresh);
// The panel's new question ("ask"): its first 2000 characters, trimmed.
void ask(framework::App& app, std::string_view question);

// The panel's question handed over to the 3D road: the panel is prepared for it, the run
// wants 3D and starts (a saved answer for the same question plays instead).
void show_scene_and_explain(framework::App& app, std::string question,
                            std::optional<std::string> picture,
                            std::optional<history::PictureSignature> signature,
                            std::optional<std::string> thumbnail, std::string context);
// The card's "want3d": its question, picture and screen text go to the 3D road.
void take_card_handover(framework::App& app, card::Handover3d handover);

// The first user message of the request (and the text block inside it).
std::string text_block(std::string_view question, std::string_view context, bool has_picture);
// A scene that failed on the stage, sent back to the model with what the stage said.
struct Repair {
  std::string code;
  std::string error;
};
framework::Json build_messages(std::string_view question, std::string_view context,
                               const std::optional<std::string>& picture,
                               const std::optional<Repair>& repair = std::nullopt);
// The scene code of a 3D reply: what lies between its first fence line and its last fence,
// or the whole reply without one, trimmed.
std::string extract_code(std::string_view reply);
void show_daily_limit_notice(framework::App& app);

// What the wait for the overlay's drawing came to.
enum class Drawing {
  Drawn,       // steps are there and the page is no longer streaming
  NotDrawn,    // the page took the answer and finished it without a step
  NotReady,    // the page never said ready
  TimedOut,    // ready, but it did not finish in time
  Superseded,  // the run is no longer current
};
Drawing wait_for_drawing(framework::App& app, std::uint64_t generation, std::stop_token stop);

// The waits of wait_for_drawing: rounds × pause for the page to be ready, then for steps.
struct Waits {
  int ready_rounds = 200;
  int steps_rounds = 50;
  std::chrono::milliseconds pause{100};
};
void set_waits(Waits waits);  // tests

void save_to_history(framework::App& app, const std::string& question, bool is_3d,
                     const std::string& answer, const std::string& title, std::uint64_t steps);

// ---- Stored answers ------------------------------------------------------------------------

enum class SourceKind { History, Diagram, None };
struct Source {
  SourceKind kind = SourceKind::None;
  history::SavedAnswer entry;  // for History
  std::string diagram_id;      // for Diagram
  bool from_screen = false;    // for Diagram: made from a marked picture
};

// Plays a stored answer without asking the model: a drawing on the overlay, scene code
// (is_3d) built on the stage, and its steps in the panel.
void show_asking(framework::App& app, std::string answer, bool is_3d, Source source,
                 std::optional<std::int64_t> saved_at, bool can_ask_again, std::string word);

// A history entry of the explain road opened again in the panel; fails with "That
// explanation is no longer saved." when it is gone.
std::expected<void, std::string> open_saved_answer(framework::App& app, const std::string& id);

// The last report, taken (the self-test).
std::optional<Report> take_report(framework::App& app);

}  // namespace explain
