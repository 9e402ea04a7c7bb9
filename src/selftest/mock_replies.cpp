/*
 * Chooses canned answers for the mock model and writes them to a file descriptor as a JSON body or
 * an event stream. model_reply picks by the kind of request and then by markers in the question;
 * marker_reply covers the two error markers that model_reply does not look at, so it has to be
 * asked first. write_model_reply sends the chosen ModelReply, building the events with
 * stream_events, which cuts the text with stream_pieces. The caller's BusyCounter is the one state
 * that changes between requests.
 */
#include "selftest/mock_replies.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "asking/card.hpp"

namespace selftest {
namespace {

using nlohmann::json;

bool has(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

// The card's built-in sample of that name; a one-step card when this build has none.
std::string sample_script(std::string_view name, std::string_view title) {
  if (auto sample = card::find_sample(name)) return std::string(sample->script);
  // `title` goes into the JSON lines without escaping, so it must hold no quote or backslash. The
  // doubled braces come out as single ones.
  return fmt::format(
      "{{\"t\":\"card\",\"title\":\"{}\",\"w\":520,\"h\":380}}\n"
      "{{\"t\":\"step\",\"title\":\"{}\"}}\n"
      "{{\"t\":\"text\",\"x\":40,\"y\":60,\"text\":\"{}\"}}\n",
      title, title, title);
}

ModelReply stream(std::string text, std::string stop = "end_turn") {
  ModelReply r;
  r.stream_text = std::move(text);
  r.stop_reason = std::move(stop);
  return r;
}

ModelReply json_reply(std::string status, std::string body) {
  ModelReply r;
  r.status = std::move(status);
  r.body = std::move(body);
  return r;
}

}  // namespace

const std::string_view kTwistedLadderAnswer =
    "{\"t\":\"card\",\"title\":\"a twisted ladder\",\"w\":520,\"h\":380}\n"
    "{\"t\":\"3d\",\"why\":\"A helix is best seen turning in 3D.\"}\n";

// The answer to "[broken]": a scene whose second call names nothing real, so that running it
// fails.
const std::string_view kBrokenScene = "bl.title('Broken');\nbl.noSuchThing();\n";

// One JSON object a line, in an order that matters: a link names boxes declared above it, and a
// send names a link declared above it. The acknowledgements are one past the sequence numbers, 101
// for 100 and 301 for 300. It serves explain requests and, as a flat answer to a 3D request,
// "[flat]".
const std::string_view kHandshakeScene =
    R"({"t":"scene","title":"TCP three-way handshake","layout":"sequence"}
{"t":"box","id":"client","label":"Client","sub":"CLOSED","icon":"client"}
{"t":"box","id":"server","label":"Server","sub":"LISTEN","icon":"service"}
{"t":"step","title":"Before anything is sent","caption":"The server listens and the client has no connection yet."}
{"t":"step","title":"SYN","caption":"The client asks to connect and picks its first sequence number."}
{"t":"link","id":"syn","from":"client","to":"server","label":"SYN  seq=100"}
{"t":"set","id":"client","sub":"SYN-SENT"}
{"t":"send","link":"syn"}
{"t":"step","title":"SYN-ACK","caption":"The server agrees, acknowledges the client's number and picks its own."}
{"t":"link","id":"synack","from":"server","to":"client","label":"SYN-ACK  seq=300 ack=101"}
{"t":"set","id":"server","sub":"SYN-RECEIVED"}
{"t":"send","link":"synack"}
{"t":"step","title":"ACK","caption":"The client acknowledges the server's number and both sides are connected."}
{"t":"link","id":"ack","from":"client","to":"server","label":"ACK  ack=301"}
{"t":"set","id":"client","sub":"ESTABLISHED"}
{"t":"set","id":"server","sub":"ESTABLISHED"}
{"t":"send","link":"ack"}
{"t":"step","title":"Data can flow","caption":"With the handshake done, the client sends its request and the server answers."}
{"t":"link","id":"get","from":"client","to":"server","label":"GET /index.html"}
{"t":"link","id":"ok","from":"server","to":"client","label":"200 OK","dashed":true}
{"t":"send","link":"get"}
{"t":"send","link":"ok"}
)";

// Each step sets the whole state through pose and the helicase's visibility, so no step depends on
// the one before. The 22 pairs are 0.6 radians apart, about two full turns in all, and run from
// -3.74 to 3.4 in height. A strand at phase 0 reads SEQ, which repeats after 12 letters, and one
// at phase pi takes the mates, so newLeft completes left and newRight completes right. The lower
// limit of 0.01 keeps the y scale off zero.
const std::string_view kDnaScene =
    R"(// How DNA copies itself: the helix opens and each old strand gets a new partner.
// Old strands are blue and grey, new strands appear in green.
bl.title('How DNA copies itself');
const PAIRS = 22, RISE = 0.34, TURN = 0.6, RADIUS = 1;
const SEQ = 'ATGCCGTAAGCT';
const COLORS = { A: 0xe4572e, T: 0x29335c, G: 0xf3a712, C: 0x669bbc };
const MATE = { A: 'T', T: 'A', G: 'C', C: 'G' };
function strand(name, phase, colour, hidden) {
  const group = new THREE.Group();
  const points = [];
  for (let i = 0; i < PAIRS; i++) {
    const a = i * TURN + phase;
    points.push(new THREE.Vector3(Math.cos(a) * RADIUS, i * RISE - PAIRS * RISE / 2, Math.sin(a) * RADIUS));
  }
  const tube = new THREE.Mesh(
    new THREE.TubeGeometry(new THREE.CatmullRomCurve3(points), 120, 0.08, 8, false),
    bl.mat(colour));
  group.add(tube);
  for (let i = 0; i < PAIRS; i++) {
    const base = phase === 0 ? SEQ[i % SEQ.length] : MATE[SEQ[i % SEQ.length]];
    const rung = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.05, RADIUS, 8), bl.mat(COLORS[base]));
    const a = i * TURN + phase;
    rung.position.set(Math.cos(a) * RADIUS / 2, i * RISE - PAIRS * RISE / 2, Math.sin(a) * RADIUS / 2);
    rung.rotation.z = Math.PI / 2;
    rung.rotation.y = -a;
    group.add(rung);
  }
  group.visible = !hidden;
  bl.part(name, group);
  return group;
}
const left = strand('left', 0, 0x4f6d7a, false);
const right = strand('right', Math.PI, 0x9aa5b1, false);
const newLeft = strand('newLeft', Math.PI, 0x2a9d8f, true);
const newRight = strand('newRight', 0, 0x2a9d8f, true);
const helicase = new THREE.Mesh(new THREE.TorusGeometry(1.3, 0.18, 12, 32), bl.mat(0xb56576));
helicase.rotation.x = Math.PI / 2;
helicase.visible = false;
bl.part('helicase', helicase);
function pose(open, built) {
  left.position.x = -open * 1.2;
  right.position.x = open * 1.2;
  newLeft.visible = built > 0;
  newRight.visible = built > 0;
  newLeft.position.x = -open * 1.2 + 0.4;
  newRight.position.x = open * 1.2 - 0.4;
  newLeft.scale.y = Math.max(built, 0.01);
  newRight.scale.y = Math.max(built, 0.01);
}
bl.step('Two strands, one helix', () => { pose(0, 0); helicase.visible = false; });
bl.step('The rungs are base pairs', () => { pose(0, 0); helicase.visible = false; });
bl.step('Helicase unzips it', (t) => {
  pose(0.6, 0);
  helicase.visible = true;
  helicase.position.y = bl.lerp(-3.5, 3.5, t);
});
bl.step('Each side is a template', () => { pose(1, 0.5); helicase.visible = true; });
bl.step('Two identical copies', () => { pose(1.4, 1); helicase.visible = false; });
bl.animate((dt) => {
  for (const s of [left, right, newLeft, newRight]) s.rotation.y += 0.25 * dt;
});
)";

// An empty result means that no error is due and the ordinary answer should be chosen.
std::optional<ModelReply> marker_reply(std::string_view question, BusyCounter& busy) {
  if (has(question, "[expired]"))
    return json_reply("401 Unauthorized",
                      R"({"error":{"code":"invalid_token","message":"The sign-in token has expired."}})");
  if (has(question, "[busy]")) {
    std::uint32_t seen = 0;
    {
      std::lock_guard lock(busy.mutex);
      // Counting is by the whole question text: the first "[busy]" request with a given text sees
      // 0 and gets the 529, its repeat sees 1 and falls through. So a retry with the same words
      // gets past, and each new text is refused once.
      seen = busy.counts[std::string(question)]++;
    }
    if (seen == 0)
      return json_reply("529 Site Overloaded",
                        R"({"error":{"message":"Overloaded","type":"overloaded_error"},"type":"error"})");
  }
  return std::nullopt;
}

// Every step carries all nine keys, with empty strings for what the action does not use.
json plan_step(std::string_view action, std::string_view to, std::string_view title,
               std::string_view text) {
  return {{"action", action},
          {"url", ""},
          {"app", ""},
          {"to", to},
          {"subject", action == "gmail_compose" ? "Meeting tomorrow" : ""},
          {"title", title},
          {"text", text},
          {"start", ""},
          {"end", ""}};
}

std::string plan_json(std::string_view question) {
  // Markers count only up to the closing task tag, so text after it cannot choose the plan.
  // Without the tag, find gives npos and the whole question is searched.
  const auto end = question.find("</task>");
  const std::string_view task = question.substr(0, end);
  json plan;
  // The first marker found in this order wins; a task with none of them gets the Notion plan.
  if (has(task, "[question]")) {
    plan = {{"kind", "question"}, {"title", ""}, {"say", ""}, {"reason", ""}, {"steps", json::array()}};
  } else if (has(task, "[pay]")) {
    plan = {{"kind", "not_possible"},
            {"title", "Can't pay bills"},
            {"say", ""},
            {"reason",
             "brisklet never pays for anything. It can set a reminder to pay the bill or open "
             "the payment page."},
            {"steps", json::array()}};
  } else if (has(task, "[mail]")) {
    const auto letter = fmt::format(
        "Hi {},\n\nJust a reminder that we have a meeting tomorrow.\n\nThanks", kMailFirstName);
    // The recipient is the fixed kMailAddress, whatever name was typed, which gives the check of
    // left-out addresses its case.
    plan = {{"kind", "task"},
            {"title", fmt::format("Email to {}", kMailFirstName)},
            {"say", fmt::format("A Gmail draft to {} about tomorrow's meeting opens.", kMailFirstName)},
            {"reason", ""},
            {"steps", json::array({plan_step("gmail_compose", kMailAddress, "", letter)})}};
  } else {
    plan = {{"kind", "task"},
            {"title", "Summary to Notion"},
            {"say", "A 5-point summary of this page goes into a new Notion page."},
            {"reason", ""},
            {"steps", json::array({plan_step("notion_page", "", "Page summary",
                                             "- The page explains the main idea\n"
                                             "- It lists three steps\n"
                                             "- It ends with a note\n"
                                             "- Two links are given\n"
                                             "- Next steps: try it")})}};
  }
  return plan.dump();
}

ModelReply model_reply(std::string_view target, std::string_view question) {
  const std::string kind = request_kind(target);
  if (kind == "task_plan") {
    // The plan travels as text inside the message, so it is encoded twice: once by plan_json and
    // again by the dump below. A reader has to parse the message first and then its text.
    json message = {{"type", "message"},
                    {"role", "assistant"},
                    {"model", "claude-haiku-5-5"},
                    {"stop_reason", "end_turn"},
                    {"content", json::array({{{"type", "text"}, {"text", plan_json(question)}}})},
                    {"usage", {{"input_tokens", 2400}, {"output_tokens", 160}}}};
    return json_reply("200 OK", message.dump());
  }
  // Markers are not looked at for a repair, so a question still holding "[broken]" gets the full
  // scene this time.
  if (kind == "hq_3d_repair") return stream(std::string(kDnaScene));
  if (kind == "hq_3d") {
    if (has(question, "[3d-limit]"))
      return json_reply(
          "429 Too Many Requests",
          R"({"error":{"code":"daily_3d_limit","message":"You've used today's 3D ask. It resets at midnight."}})");
    // Plays an answer that hit the token limit before any text: there is nothing to cut into
    // pieces, and the stop reason is max_tokens.
    if (has(question, "[cut]")) return stream("", "max_tokens");
    if (has(question, "[broken]")) return stream(std::string(kBrokenScene));
    if (has(question, "[flat]")) return stream(std::string(kHandshakeScene));
    return stream(std::string(kDnaScene));
  }
  if (kind == "explain") return stream(std::string(kHandshakeScene));
  // Other kinds reach this point and are told apart by the question's words; "[3d]" goes before
  // the plain words, and a question that matches nothing gets the f35 sample.
  if (has(question, "[3d]")) return stream(std::string(kTwistedLadderAnswer));
  if (has(question, "tensors")) return stream(sample_script("tensors", "tensors and targets"));
  if (has(question, "shoulder")) return stream(sample_script("deltoid", "muscles of the shoulder"));
  return stream(sample_script("f35", "how the f-35b hovers"));
}

// Counts characters, not bytes, so no UTF-8 character is split: with `chars` 4, ten two-byte
// letters give pieces of 8, 8 and 4 bytes. The pieces are views into `text`, which must outlive
// them. Empty text gives none.
std::vector<std::string_view> stream_pieces(std::string_view text, std::size_t chars) {
  std::vector<std::string_view> out;
  std::size_t begin = 0, count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == chars) {
      out.push_back(text.substr(begin, i - begin));
      begin = i;
      count = 0;
    }
    ++count;
  }
  if (begin < text.size()) out.push_back(text.substr(begin));
  return out;
}

// Two events open the stream and three close it, with one delta for each piece between;
// write_model_reply relies on these counts.
std::vector<std::string> stream_events(std::string_view text, std::string_view stop_reason) {
  std::vector<std::string> events;
  events.push_back(event_text(
      "message_start",
      {{"type", "message_start"},
       {"message", {{"usage", {{"input_tokens", 1200}, {"output_tokens", 1}}}}}}));
  events.push_back(event_text("content_block_start",
                              {{"type", "content_block_start"},
                               {"index", 0},
                               {"content_block", {{"type", "text"}, {"text", ""}}}}));
  for (auto piece : stream_pieces(text))
    events.push_back(event_text("content_block_delta",
                                {{"type", "content_block_delta"},
                                 {"index", 0},
                                 {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
  events.push_back(event_text("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
  events.push_back(event_text("message_delta", {{"type", "message_delta"},
                                                {"delta", {{"stop_reason", stop_reason}}},
                                                {"usage", {{"output_tokens", 900}}}}));
  events.push_back(event_text("message_stop", {{"type", "message_stop"}}));
  return events;
}

std::expected<void, std::string> write_model_reply(int fd, const ModelReply& reply) {
  if (!reply.is_stream()) return write_json_reply(fd, reply.status, reply.body);
  if (auto head = write_all(fd, kEventStreamHead); !head) return head;
  const auto events = stream_events(reply.stream_text, reply.stop_reason);
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (auto sent = write_all(fd, events[i]); !sent) return sent;
    // With three pieces there are eight events, and 2, 3 and 4 are the deltas. The pause after
    // each spreads the text over time, so that a reader can meet it in parts.
    const bool delta = i >= 2 && i + 3 < events.size();
    if (delta) std::this_thread::sleep_for(std::chrono::milliseconds(6));
  }
  return {};
}

}  // namespace selftest
