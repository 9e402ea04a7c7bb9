/*
 * Builds model requests and sends the one-shot ones through the server. build_ask_messages turns a
 * prompt and its earlier turns into a message list, build_messages_body wraps such a list with
 * model, limits and instructions, and claude_request posts a body with at most one retry. Failures
 * with an HTTP status go through claude_error_message, whose result is_retryable judges;
 * read_claude_reply takes the text out of a good reply. The kinds' names and time-outs come from
 * one constant table, and the only changing shared state is the replaceable pause, guarded by its
 * mutex.
 */
#include "server/asks.hpp"

#include <array>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "framework/json.hpp"

namespace server {
namespace {

using framework::Json;
using I = Instructions;

// Indexed by the number of the AskKind, so the rows must stay in the order of the enum, and a new
// kind needs a row at the same position. Names are not unique: Quiz, RedrawDrawing and RedrawWords
// all go out as "other", so a name cannot be turned back into a kind.
constexpr std::array<KindInfo, 9> kKinds{{
    {"notebook", 150, I::DrawingCard, "medium", 16000},
    {"explain", 120, I::Diagram, "low", 16000},
    {"hq_3d", 300, I::Picture3d, "medium", 32000},
    {"hq_3d_repair", 300, I::Picture3d, "medium", 32000},
    {"task_plan", 60, I::None, "", 0},
    {"other", 60, I::None, "", 0},
    {"other", 150, I::DrawingCard, "medium", 16000},
    {"notebook", 90, I::WordsCard, "low", 16000},
    {"other", 90, I::WordsCard, "low", 16000},
}};

std::mutex pause_mutex;
Pause pause_override;

// A missing key, a null, a value of another type and a non-object all give none, so callers can
// read untrusted JSON without exceptions.
std::optional<std::string> string_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json text_block(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

}  // namespace

// at() throws std::out_of_range for a number beyond the table instead of reading past it.
const KindInfo& kind_info(AskKind kind) { return kKinds.at(static_cast<std::size_t>(kind)); }
std::string_view kind_name(AskKind kind) { return kind_info(kind).name; }
std::uint16_t kind_timeout(AskKind kind) { return kind_info(kind).timeout_s; }

bool kind_available(AskKind kind) {
  auto which = kind_info(kind).instructions;
  // Kinds without instructions need no text and are available in any case.
  return which == I::None || instruction_text(which).has_value();
}

// The list alternates between user and assistant and ends with the new question. With one earlier
// turn it is: user (picture, size line, first question, screen context), assistant (first answer),
// user (follow-up, level text). With no turns, everything goes into a single user message.
Json build_ask_messages(const AskPrompt& prompt) {
  std::string question(trim(prompt.question));
  if (question.empty()) question = "Explain this step by step.";
  const std::string size_line =
      prompt.picture
          ? fmt::format("The attached screenshot is {} x {} pixels (give pointer positions in "
                        "these pixels). It shows the part of the screen around the person's "
                        "blue highlighter mark.\n\n",
                        prompt.width, prompt.height)
          : std::string();
  const std::string context_block =
      prompt.screen_context.empty() ? std::string() : "\n\n" + prompt.screen_context;
  const std::string level_block =
      prompt.level_text.empty() ? std::string() : "\n\n" + prompt.level_text;

  Json messages = Json::array();
  // One more than the turns: the extra item is the new question. For it turns[j] would be past the
  // end, which is why the uses below depend on last.
  const std::size_t items = prompt.turns.size() + 1;
  for (std::size_t j = 0; j < items; ++j) {
    const bool last = j + 1 == items;
    const std::string& q = last ? question : prompt.turns[j].question;
    // The level text goes with the newest question alone, since it concerns the answer still to
    // come.
    const std::string level = last ? level_block : std::string();
    Json content = Json::array();
    // The picture and the screen context are sent once, in the first message; the follow-ups refer
    // back to the same marked part.
    if (j == 0) {
      if (prompt.picture) {
        content.push_back(Json{{"type", "image"},
                               {"source",
                                {{"type", "base64"},
                                 {"media_type", "image/png"},
                                 {"data", base64_encode(*prompt.picture)}}}});
      }
      content.push_back(text_block(size_line + "Question: " + q + level + context_block));
    } else {
      content.push_back(text_block("Follow-up question about the same marked part: " + q + level));
    }
    messages.push_back(Json{{"role", "user"}, {"content", std::move(content)}});
    if (!last) messages.push_back(Json{{"role", "assistant"}, {"content", prompt.turns[j].answer}});
  }
  return messages;
}

Json build_messages_body(AskKind kind, Json messages, std::optional<std::string> effort) {
  const auto& info = kind_info(kind);
  // The limit and the default effort are worked out here, not read from kKinds, so a change to the
  // table's numbers has to be made here too.
  const bool deep = kind == AskKind::Hq3d || kind == AskKind::Hq3dRepair;
  const bool light =
      kind == AskKind::Explain || kind == AskKind::NotebookWords || kind == AskKind::RedrawWords;
  Json body;
  body["model"] = kModel;
  body["max_tokens"] = deep ? 32000 : 16000;
  body["stream"] = true;
  // An effort given by the caller wins over the kind's default.
  body["output_config"] = {{"effort", effort ? *effort : std::string(light ? "low" : "medium")}};
  // If the kind's text is absent, the block is sent with empty text instead of failing, so the
  // caller has to ask kind_available first. The cache_control mark lets the API reuse this
  // unchanging prefix between requests.
  body["system"] = Json::array({Json{{"type", "text"},
                                     {"text", std::string(instruction_text(info.instructions)
                                                              .value_or(std::string_view()))},
                                     {"cache_control", {{"type", "ephemeral"}}}}});
  body["messages"] = std::move(messages);
  body["fallbacks"] = "default";
  return body;
}

void set_retry_pause(Pause pause) {
  std::lock_guard lock(pause_mutex);
  pause_override = std::move(pause);
}

void retry_pause(std::chrono::milliseconds delay, std::stop_token stop) {
  // Copied under the lock and called outside it, so a replacement pause may take its time or call
  // set_retry_pause without a deadlock.
  Pause pause;
  {
    std::lock_guard lock(pause_mutex);
    pause = pause_override;
  }
  if (pause) return pause(delay, std::move(stop));
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // Nobody notifies this local variable and the predicate stays false, so the wait ends only when
  // the delay has passed or a stop is requested; a spurious wake-up does not shorten it.
  cv.wait_for(lock, stop, delay, [] { return false; });
}

// Returns the parsed reply, or the error of the last attempt made. The body is serialised once and
// the same request is used for both attempts.
std::expected<Json, ServerError> claude_request(const AuthContext& context, AskKind kind,
                                                const Json& body, std::stop_token stop) {
  // Without a session token the request could not be authorised, so it ends here before any
  // network use.
  if (!context.session_token) return std::unexpected(signed_out_error());
  HttpRequest request;
  request.method = "POST";
  request.url = fmt::format("{}/v1/claude/messages?kind={}", base_url(), kind_name(kind));
  add_device_headers(request, context);
  request.timeout = std::chrono::seconds(kind_timeout(kind));
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Authorization", "Bearer " + *context.session_token);
  request.headers.emplace_back("anthropic-version", std::string(kAnthropicVersion));
  // Text read from the desktop can still hold bytes that are not UTF-8; writing them as
  // U+FFFD sends the request, where the strict writer would throw on this thread.
  request.body = body.dump(-1, ' ', false, framework::Json::error_handler_t::replace);

  ServerError last;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt == 2) {
      retry_pause(std::chrono::milliseconds(1500), stop);
      // A stop during the pause returns the first attempt's error; the second request is not sent.
      if (stop.stop_requested()) return std::unexpected(last);
    }
    auto response = http_client().send(request, stop);
    // No usable status came back, so is_retryable is not asked: the loop goes round again, except
    // after a stop, which the caller wanted.
    if (!response && response.error().kind != HttpError::Kind::BrokeOff) {
      last = error_from_message(
          fmt::format("Couldn't reach brisklet's server: {}. Check the connection and try again.",
                      response.error().message));
      if (response.error().kind == HttpError::Kind::Stopped) return std::unexpected(last);
      continue;
    }
    // An answer whose body broke off counts as one with an empty body.
    const std::uint16_t status = response ? response->status() : response.error().status;
    const std::string text = response ? std::move(response->body) : std::string();
    if (status == 200) {
      auto parsed = framework::json::parse(text);
      // The server did answer, so this is not tried again. A 200 whose body broke off also lands
      // here, because the empty text is not valid JSON.
      if (!parsed)
        return std::unexpected(
            mark_final(error_from_message("brisklet's server sent an answer that could not be read.")));
      return std::move(*parsed);
    }
    last = claude_error_message(status, text);
    if (!is_retryable(last)) return std::unexpected(last);
  }
  // Reached when the second attempt failed in a way that could have been retried.
  return std::unexpected(last);
}

// Blocks of other types, such as thinking, give none, and read_claude_reply skips them.
std::optional<std::string> text_of_content_block(const Json& block) {
  if (string_member(block, "type") != "text") return std::nullopt;
  return string_member(block, "text");
}

// Joins the text blocks in order with nothing between them: "ab" and "c" give "abc". A reply of an
// unexpected shape gives empty strings, not an error, so callers must be ready for empty text.
ClaudeReply read_claude_reply(const Json& reply) {
  ClaudeReply out;
  if (reply.is_object()) {
    auto it = reply.find("content");
    if (it != reply.end() && it->is_array())
      for (const auto& block : *it)
        if (auto text = text_of_content_block(block)) out.text += *text;
  }
  out.stop_reason = string_member(reply, "stop_reason").value_or("");
  return out;
}

ServerError claude_error_message(std::uint16_t status, std::string_view body) {
  std::optional<std::string> code, message;
  auto parsed = framework::json::parse(body).value_or(Json::value_t::discarded);
  if (!parsed.is_discarded() && parsed.is_object()) {
    auto it = parsed.find("error");
    if (it != parsed.end() && it->is_object()) {
      code = string_member(*it, "code");
      message = string_member(*it, "message");
    }
  }
  // A string code marks an error of the server's own, and its message is shown as sent. The two
  // sign-in codes are the exception and get fixed sentences.
  if (code) {
    if (*code == "sign_in_required") return signed_out_error();
    if (*code == "invalid_token")
      return {"Your sign-in expired. Sign in again.", "invalid_token", status};
    return {message && !message->empty()
                ? *message
                : fmt::format("brisklet's server answered with status {}.", status),
            code, status};
  }
  std::string text;
  // Without a code the status decides. For 401, 429 and 529 the fixed sentence replaces any
  // message in the body; for others the message is used if it is not empty.
  switch (status) {
    case 401: text = "brisklet's server couldn't use its Claude key right now. Try again later."; break;
    case 429: text = "Rate limited by the Claude API. Try again in a moment."; break;
    case 529: text = "Claude is very busy right now. Try again in a minute."; break;
    default:
      text = message && !message->empty()
                 ? *message
                 : fmt::format("The Claude API answered with status {}.", status);
  }
  return {std::move(text), std::nullopt, status};
}

bool is_retryable(const ServerError& error) {
  // A final error stays final whatever its status, so this test has to come before the switch. An
  // error without a code compares unequal here and goes on to its status.
  if (error.code == "network_final") return false;
  // 0 stands for no HTTP answer. A 529 is tried again, while a 429 is not and reaches the user
  // after the first attempt.
  switch (error.status) {
    case 0:
    case 500:
    case 502:
    case 503:
    case 504:
    case 529: return true;
    default: return false;
  }
}

}  // namespace server
