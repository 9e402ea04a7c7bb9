#pragma once
// The card: the window in which answers play, and the one channel to its page. Every
// producer of card content (asks, redraws, saved answers, samples, save, share, export)
// sends named page calls through card::send; the page's own messages come back through the
// command "card_event". A generation number, raised by every reset, new ask and sample,
// tells a running stream whether the card is still its own.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "marking/pointer.hpp"
#include "platform/opener.hpp"

namespace lib {
class Commands;
}

namespace card {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::card";
inline constexpr double kDefaultWidth = 700;
inline constexpr double kDefaultHeight = 600;

// One page call: {"fn": name, "args": [...]}, the payload of the event "nb" to "card".
struct CardMessage {
  std::string fn;
  framework::Json args = framework::Json::array();
  framework::Json to_json() const;
  bool operator==(const CardMessage&) const = default;
};

// Managed state; one mutex over every field, never held while a message is emitted or a
// window is touched.
struct CardState {
  // Making one installs the card's reset in the marking's hand-over (mark::install_card_reset).
  CardState();
  std::mutex mutex;
  // The marked region the card sits beside, physical pixels of the desktop.
  std::optional<framework::Rect> region;
  // The size the page last asked for ("size"); never cleared.
  std::optional<framework::Size> card_size;
  // Calls made before the page said it was ready, oldest first.
  std::vector<CardMessage> pending;
  // The built-in sample on the card; none during an ask.
  std::optional<std::string> sample;
  // The page's last "snapshot" message, whole.
  std::optional<framework::Json> snapshot;
  std::uint64_t generation = 0;
  bool page_ready = false;
};

CardState& get_state(framework::App& app);

// Sends the call now when the page is ready, else holds it until "ready". Never fails.
void send(framework::App& app, std::string_view fn, framework::Json args = framework::Json::array());
// The page said "ready": marks it so and sends what was held, oldest first.
void page_ready(framework::App& app);

// A new generation; the gesture forgets the card's rectangle, the pointer hides, "reset".
void reset(framework::App& app);
// Starts an ask on the card: new generation, "reset", "setFollowup" [true], "start"
// [question]; places the card beside `region` when its size is known; shows and focuses
// it. The new generation, or the window's failure text. A follow-up sends "reset" [true]:
// the page keeps the answer on show aside until the follow-up's answer is complete, and
// brings it back when the follow-up fails, however far its text came.
std::expected<std::uint64_t, std::string> begin_ask(framework::App& app,
                                                    std::optional<framework::Rect> region,
                                                    const std::string& question,
                                                    bool follow_up = false);
bool is_current_ask(framework::App& app, std::uint64_t generation);
// A copy of the page's last snapshot.
std::optional<framework::Json> page_state(framework::App& app);

// Sizes the card to `size` (points) beside `region` on its display, and tells the gesture
// where it now is; without a region the display under the pointer decides.
void place_beside(framework::App& app, const framework::Window& window,
                  const std::optional<framework::Rect>& region, framework::Size size);

// The "card" window (page "card.html"), built hidden when it is missing.
std::expected<framework::Window, std::string> ensure_window(framework::App& app);

// A step of an answer as the save to Notes takes it.
struct Step {
  std::string title;
  std::string caption;
  bool operator==(const Step&) const = default;
};

// What the card's "save" hands to the save to Notes.
struct SaveRequest {
  std::string question;
  std::string title;
  std::vector<Step> steps;
  std::string scene;
  std::string app_name;
};

// What the card's "download" hands to the export.
struct DownloadRequest {
  std::string format;
  std::uint64_t index = 0;
  std::string scene;
  std::string question;
  std::string title;
};

// What the card's "want3d" hands to the 3D explain road.
struct Handover3d {
  std::string question;
  std::optional<std::string> picture;  // PNG bytes of the marked region
  framework::Json signature;           // the picture signature, null when none
  std::optional<std::string> thumbnail;  // PNG bytes
  std::string context_text;
};

using platform::RevealDone;

// The modules the card's events hand work to. Managed state; each member may be empty
// while its module is not part of the build, and the event then tells the page so.
struct Services {
  // The note id of the latest saved explanation whose scene is exactly this one.
  std::function<std::optional<std::string>(framework::App&, const std::string& scene)>
      saved_note_for_scene;
  std::function<void(framework::App&, const std::string& note_id)> set_last_note_id;
  std::function<std::optional<std::string>(framework::App&)> last_note_id;
  // The labelled texts of a script as steps; empty when it has none.
  std::function<std::vector<Step>(const std::string& scene)> answer_steps;
  // Starts the save job; it answers the page with "saved".
  std::function<void(framework::App&, SaveRequest)> save_to_notes;
  // The card message of "share"; answers the page with "shared".
  std::function<void(framework::App&, const framework::Json& msg)> share;
  std::function<std::optional<std::string>(framework::App&)> last_share_link;
  // Answers the page with "exported" or "exporting".
  std::function<void(framework::App&, DownloadRequest)> download;
  std::function<std::optional<std::filesystem::path>(framework::App&)> last_export;
  // Shows the file in the file manager; `done` is told the outcome once it is known, on
  // the main thread.
  std::function<void(const std::filesystem::path&, RevealDone done)> reveal;
  // Shows the stage and asks for a 3D answer.
  std::function<void(framework::App&, Handover3d)> explain_3d;
};

// Nothing but white space.
bool script_is_blank(std::string_view text);

// The body of "card_event": the page's message, tagged by its "type".
void handle_event(framework::App& app, const framework::Json& msg);
// {x, y, label} from a point value; none unless an object with numbers x and y.
std::optional<pointer::Spot> read_point(const framework::Json& point);
// The text under `key`, empty when missing or not a string.
std::string read_text_field(const framework::Json& msg, std::string_view key);

// Built-in samples ------------------------------------------------------------------------

struct Sample {
  std::string_view name;
  std::string_view question;
  std::string_view script;
};
// The samples this build carries, by name (exact): the linked scripts, then those added.
std::optional<Sample> find_sample(std::string_view name);
// A further sample beside the linked ones (kept for the life of the process).
void add_sample(std::string name, std::string question, std::string script);
// The script cut into pieces of `size` characters, never inside a character.
std::vector<std::string_view> pieces(std::string_view script, std::size_t size = 40);

// Plays a sample on the card like a streamed answer; blocks for the playback. Fails with
// "no saved answer called {}" for an unknown name, else with the window's failure.
std::expected<void, std::string> play_demo_script(framework::App& app, std::string_view name);
// The "--play-sample" thread's body: waits 1.5 s, plays, reports a failure on stderr.
void play_sample_after_start(framework::App& app, std::string name);
// Plays the sample again on a thread of its own; the caller does not wait.
void sample_replay(framework::App& app, std::string name);

// card_event, play_sample.
void register_commands(lib::Commands& commands);

}  // namespace card
