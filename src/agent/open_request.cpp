/*
 * Turns a short typed phrase into one thing to open, by table look-ups and string cutting alone,
 * and then opens it. The phrase is lower-cased and stripped of punctuation, browser mentions and
 * polite words, and is given up when it reads like a question. Search forms are tried next, then
 * open forms, whose remaining words go through user folders, known sites, bare web addresses and
 * last the installed applications. The first match wins at each stage, so the order of stages and
 * of table rows is part of the grammar. The application list arrives through a callback, so a
 * phrase settled earlier need not load it.
 */
#include "agent/open_request.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "agent/agent.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "store/text.hpp"

namespace tasks {
namespace {

// The name is both what the user types ("on youtube") and the key find_engine compares, so it must
// be lower case. The address must end exactly where the encoded query goes, because search_target
// simply appends it. The "google" row has to stay: search_target falls back to it and uses the
// result without a null check.
constexpr std::array<Engine, 6> kEngines = {{
    {"google", "Google", "https://www.google.com/search?q="},
    {"youtube", "YouTube", "https://www.youtube.com/results?search_query="},
    {"github", "GitHub", "https://github.com/search?q="},
    {"amazon", "Amazon", "https://www.amazon.in/s?k="},
    {"maps", "Google Maps", "https://www.google.com/maps/search/"},
    {"wikipedia", "Wikipedia", "https://en.wikipedia.org/w/index.php?search="},
}};

// One row is one site under several spoken names. A name must equal the whole remaining phrase,
// which is already lower case by then, so a name with a capital would not match typed input.
struct Site {
  std::vector<std::string_view> names;
  std::string_view label;
  std::string_view url;
  std::string_view app;  // looked for first when not empty
};

// Built on first use and kept for the rest of the program. The views point into string literals,
// so they stay valid. Folders are looked up before this table: a name put in both would open the
// folder, which is why "docs" is a site here and "docs folder" a row in the other table.
const std::vector<Site>& sites() {
  static const std::vector<Site> table = {
      {{"x", "twitter", "tweets"}, "X", "https://x.com/", ""},
      {{"yt", "youtube"}, "YouTube", "https://www.youtube.com/", ""},
      {{"fb", "facebook"}, "Facebook", "https://www.facebook.com/", ""},
      {{"hn", "hacker news"}, "Hacker News", "https://news.ycombinator.com/", ""},
      {{"mail", "gmail", "email", "mails", "inbox", "e-mail", "emails", "google mail", "email inbox"},
       "Gmail", "https://mail.google.com/", ""},
      {{"docs", "google docs"}, "Google Docs", "https://docs.google.com/", ""},
      {{"sheets", "google sheets"}, "Google Sheets", "https://docs.google.com/spreadsheets/", ""},
      {{"slides"}, "Google Slides", "https://docs.google.com/presentation/", ""},
      {{"meet", "google meet"}, "Google Meet", "https://meet.google.com/", ""},
      {{"maps", "google maps"}, "Google Maps", "https://www.google.com/maps", ""},
      {{"news"}, "Google News", "https://news.google.com/", ""},
      {{"drive", "google drive"}, "Google Drive", "https://drive.google.com/", ""},
      {{"calendar", "google calendar"}, "Google Calendar", "https://calendar.google.com/", ""},
      {{"translate"}, "Google Translate", "https://translate.google.com/", ""},
      {{"google"}, "Google", "https://www.google.com/", ""},
      {{"insta", "instagram"}, "Instagram", "https://www.instagram.com/", ""},
      {{"github"}, "GitHub", "https://github.com/", ""},
      {{"reddit"}, "Reddit", "https://www.reddit.com/", ""},
      {{"amazon"}, "Amazon", "https://www.amazon.in/", ""},
      {{"flipkart"}, "Flipkart", "https://www.flipkart.com/", ""},
      {{"chatgpt"}, "ChatGPT", "https://chatgpt.com/", ""},
      {{"netflix"}, "Netflix", "https://www.netflix.com/", ""},
      {{"linkedin"}, "LinkedIn", "https://www.linkedin.com/", ""},
      {{"wikipedia"}, "Wikipedia", "https://www.wikipedia.org/", ""},
      {{"stackoverflow", "stack overflow"}, "Stack Overflow", "https://stackoverflow.com/", ""},
      {{"zoom"}, "Zoom", "https://zoom.us/", "zoom"},
      {{"slack"}, "Slack", "https://app.slack.com/", "slack"},
      {{"figma"}, "Figma", "https://www.figma.com/", "figma"},
      {{"claude"}, "Claude", "https://claude.ai/", "claude"},
      {{"notion"}, "Notion", "https://www.notion.so/", "notion"},
      {{"spotify"}, "Spotify", "https://open.spotify.com/", "spotify"},
      {{"whatsapp"}, "WhatsApp", "https://web.whatsapp.com/", "whatsapp"},
  };
  return table;
}

// The user folders by the names of the user-dirs file, with the usual names where the file
// names none.
struct HomeFolder {
  std::vector<std::string_view> names;
  std::string_view key;
  std::string_view fallback;
};

// "music" alone is not a name here, only "music folder", so that "open music" passes on to the
// sites and then to the installed applications.
const std::vector<HomeFolder>& home_folders() {
  static const std::vector<HomeFolder> table = {
      {{"desktop", "desktop folder"}, "XDG_DESKTOP_DIR", "Desktop"},
      {{"download", "downloads", "download folder", "downloads folder"}, "XDG_DOWNLOAD_DIR", "Downloads"},
      {{"documents", "docs folder", "documents folder"}, "XDG_DOCUMENTS_DIR", "Documents"},
      {{"pictures", "photos folder"}, "XDG_PICTURES_DIR", "Pictures"},
      {{"movies", "videos", "videos folder"}, "XDG_VIDEOS_DIR", "Videos"},
      {{"music folder"}, "XDG_MUSIC_DIR", "Music"},
  };
  return table;
}

// Cut out wherever they stand: "chrome pe youtube kholo" becomes "youtube kholo". The trailing
// space belongs to the phrase, so the same words at the very end are left for the endings below.
const std::vector<std::string_view> kChromeAnywhere = {"chrome pe ", "chrome par ", "chrome pr ",
                                                       "chrome me ", "chrome mein ", "chrome mai "};
// The leading space keeps a request for the browser itself intact: "open chrome" has none of these
// endings, while "open youtube in chrome" becomes "open youtube".
const std::vector<std::string_view> kChromeEndings = {" in chrome", " on chrome",  " chrome me",
                                                      " chrome mein", " chrome pe", " chrome par",
                                                      " chrome pr"};
// Matched as plain substrings, so an entry without a trailing space also catches longer forms,
// such as "samjha" in "samjhao".
const std::vector<std::string_view> kQuestionMarks = {"how ", "why ", "what ", "kaise", "kyun", "kyu ",
                                                      "kya ", "explain", "samjha", "batao", "bata do",
                                                      "matlab"};
const std::vector<std::string_view> kPolite = {"please ", "pls ", "plz ", "tum ", "tm ", "tu ", "aap ",
                                               "zara ", "jara ", "ek baar ", "abhi ", "jaldi ",
                                               "can you ", "could you "};
// "search for " must stand before "search ", since the first hit wins; the other way round "search
// for cats" would look up "for cats".
const std::vector<std::string_view> kSearchPrefixes = {"search for ", "search ", "look up ", "google "};
const std::vector<std::string_view> kSearchSuffixes = {
    "search karo", "search kro", "search kar do", "search kr do", "search kar", "search kr", "search",
    "dhoondo", "dhundo", "dhoondh do", "dhundh do", "google karo", "google kro", "google kar do"};
// A play request needs both a start from this list and an ending from the next: "youtube pe lofi
// chalao" searches YouTube for "lofi".
const std::vector<std::string_view> kPlayStarts = {"youtube pe ", "youtube par ", "youtube pr "};
const std::vector<std::string_view> kPlayEnds = {" chalao", " chala do", " dikhao", " dikha do",
                                                 " lagao", " play karo", " bajao"};
const std::vector<std::string_view> kOpenPrefixes = {
    "open up ", "open ", "launch ", "start ", "go to ", "goto ", "take me to ", "navigate to ",
    "visit ", "show me ", "switch to "};
// Longer endings stand before the shorter ones they contain. With "khol do" ahead of "ko khol do",
// "gmail ko khol do" would leave "gmail ko", which names no site.
const std::vector<std::string_view> kOpenSuffixes = {
    "ko khol do", "ko khol de", "ko kholo", "khol do", "khol de", "kholo", "khol", "open kar do",
    "open kar de", "open kr do", "open kr de", "open karo", "open kro", "open kar", "open kr", "open",
    "pe jao", "par jao", "pr jao", "pe chalo", "par chalo", "pr chalo", "pe le chalo", "par le chalo",
    "pr le chalo", "pe le jao", "par le jao", "chalao", "chala do", "chalu karo", "start karo",
    "launch karo", "dikhao", "dikha do", "pe ja", "par ja", "pr ja"};
const std::vector<std::string_view> kOwnerWords = {"mera ", "meri ", "mere ", "my ",  "the ",
                                                   "apna ", "apni ", "apne "};
const std::vector<std::string_view> kKindEndings = {" app", " website", " site", " wala", " wali", " page"};

std::string trim(std::string_view text) { return std::string(notes::text::trim(text)); }

// The search goes on from the place of the cut, because the text after it has moved up to there.
// The phrase must not be empty: an empty one is found at the same place for ever.
void remove_all(std::string& text, std::string_view phrase) {
  for (auto at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at))
    text.erase(at, phrase.size());
}

// Tells whether it cut anything, which the engine look-up in parse uses to learn which engine was
// named.
bool remove_suffix(std::string& text, std::string_view ending) {
  if (!text.ends_with(ending)) return false;
  text.erase(text.size() - ending.size());
  return true;
}

// Gives no folder when HOME is unset or empty, and the words then go on to the sites and
// applications.
std::optional<OpenTarget> home_folder(std::string_view words) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  for (const auto& row : home_folders())
    for (auto name : row.names)
      if (words == name) {
        // A path that ends in a slash has an empty filename, so the label is then taken from the
        // part before it.
        const auto folder = platform::paths::user_dir(row.key, row.fallback);
        // Labelled as the folder is called on this computer ("Vidéos", "Videos").
        const auto label = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
        return OpenTarget{TargetKind::Folder, folder.string(), label.string()};
      }
  return std::nullopt;
}

std::optional<OpenTarget> known_site(std::string_view words, const AppList& apps) {
  for (const auto& row : sites())
    for (auto name : row.names) {
      if (words != name) continue;
      // apps() is called only for a row that names an application. "zoom" opens the installed
      // program when match_app finds one and the web page otherwise; "gmail" never asks for the
      // list.
      if (!row.app.empty())
        if (auto app = match_app(row.app, apps())) return app;
      return OpenTarget{TargetKind::Url, std::string(row.url), std::string(row.label)};
    }
  return std::nullopt;
}

std::optional<OpenTarget> parse(std::string_view typed, const AppList& apps) {
  std::string text = notes::text::lower(typed);
  // The curly apostrophe takes three bytes in UTF-8, hence the 3. One ASCII character replaces it,
  // so the loop moves on to the next one and ends.
  for (auto at = text.find("\u2019"); at != std::string::npos; at = text.find("\u2019", at))
    text.replace(at, 3, "'");
  std::string_view view = notes::text::trim(text);
  auto strip_char = [](char c) { return c == '?' || c == '.' || c == '!' || c == ','; };
  while (!view.empty() && strip_char(view.front())) view.remove_prefix(1);
  while (!view.empty() && strip_char(view.back())) view.remove_suffix(1);
  // Words are split at any Unicode white space: a no-break space is a space here too.
  text = framework::utf8::collapse_spaces(view);
  // The limit is counted in characters, not bytes, and after the spaces are collapsed. A phrase of
  // 120 characters or more is taken as something other than an open request.
  if (text.empty() || agent::char_count(text) > 119) return std::nullopt;

  // The browser mention has to go before the prefixes and suffixes are tested, since it would
  // otherwise hide them: "youtube kholo chrome me" ends in no open form until " chrome me" is cut.
  for (auto phrase : kChromeAnywhere) remove_all(text, phrase);
  for (auto ending : kChromeEndings) remove_suffix(text, ending);
  // A single question word anywhere ends the parse, so "youtube kaise kholo" opens nothing
  // although it ends like an open request.
  for (auto mark : kQuestionMarks)
    if (text.find(mark) != std::string::npos) return std::nullopt;
  text = strip_prefixes(text, kPolite);

  // Searches.
  std::optional<std::string> query;
  std::string engine = "google";
  // The added space lets a bare "search" match the prefix "search ". Its query is then empty,
  // search_target returns none, and the open forms below still get their turn.
  const std::string padded = text + " ";
  for (auto prefix : kSearchPrefixes)
    if (padded.starts_with(prefix)) {
      std::string q = trim(std::string_view(padded).substr(prefix.size()));
      // "search for cats on youtube" gives q = "cats on youtube"; the YouTube row cuts " on
      // youtube", leaving "cats" and the engine "youtube". With no engine named the search stays
      // with Google.
      for (const auto& e : kEngines)
        for (std::string_view word : {" on ", " in "})
          if (remove_suffix(q, std::string(word) + std::string(e.name))) engine = e.name;
      query = std::move(q);
      break;
    }
  if (!query)
    for (auto suffix : kSearchSuffixes)
      if (text.ends_with(" " + std::string(suffix))) {
        // The extra 1 is the space before the suffix. "youtube pe cats search karo" leaves
        // "youtube pe cats", and the loop below cuts "youtube pe " and picks that engine.
        std::string q = text.substr(0, text.size() - suffix.size() - 1);
        for (const auto& e : kEngines)
          for (std::string_view word : {" pe ", " par ", " pr ", " on "}) {
            std::string start = std::string(e.name) + std::string(word);
            if (q.starts_with(start)) {
              q.erase(0, start.size());
              engine = e.name;
            }
          }
        query = std::move(q);
        break;
      }
  if (!query)
    for (auto start : kPlayStarts) {
      if (!text.starts_with(start)) continue;
      // The size test keeps start and ending from sharing a space. "youtube pe chalao" has 17
      // bytes, while "youtube pe " and " chalao" need 18; without the test the length passed to
      // substr would wrap round to a huge number.
      for (auto end : kPlayEnds)
        if (text.size() >= start.size() + end.size() && text.ends_with(end)) {
          query = text.substr(start.size(), text.size() - start.size() - end.size());
          engine = "youtube";
          break;
        }
      break;
    }
  // An empty query gives no target, and the phrase then goes on to the open forms instead of being
  // given up.
  if (query)
    if (auto target = search_target(*query, engine)) return target;

  // Open forms.
  for (auto prefix : kOpenPrefixes)
    if (text.starts_with(prefix)) return resolve_target(std::string_view(text).substr(prefix.size()), apps);
  for (auto word : kOpenSuffixes) {
    // A verb alone names nothing to open. In the other case the first matching suffix decides:
    // what resolve_target returns is final, even when it is none.
    if (text == word) return std::nullopt;
    if (text.ends_with(" " + std::string(word)))
      return resolve_target(trim(std::string_view(text).substr(0, text.size() - word.size() - 1)), apps);
  }
  return std::nullopt;
}

// A link as browsers take it: tabs and line breaks dropped, and in the path, query and
// fragment every space, control, non-ASCII byte and " < > ` percent-encoded (upper-case
// hexadecimal), so that "https://x.org/a b" is the page "https://x.org/a%20b" rather than
// no link at all. An existing "%XX" stays as it is; the host is left to the URL parser.
std::string encode_after_host(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Without "://" no host can be told apart, so host_end stays npos and nothing is encoded.
  // Without a "/", "?" or "#" after it the whole rest is the host, and again nothing is encoded.
  const std::size_t scheme_end = text.find("://");
  std::size_t host_end = std::string_view::npos;
  if (scheme_end != std::string_view::npos) {
    host_end = text.find_first_of("/?#", scheme_end + 3);
    if (host_end == std::string_view::npos) host_end = text.size();
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The unsigned type matters: as a signed char a byte such as 0xC3 would be negative, fail the
    // 0x7F test and index outside kHex.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    const bool encoded = host_end != std::string_view::npos && i >= host_end &&
                         (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`');
    if (encoded) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::optional<WebUrl> parse_url(std::string_view text) {
  // The handle is owned here and freed on each return path. Flags of 0 make curl refuse text
  // without a scheme and schemes it does not support.
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  const std::string input = encode_after_host(text);
  if (curl_url_set(u.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    // curl allocates the returned string, so it is copied and then released with curl_free. A
    // missing part, such as no user name, comes back as an error code and becomes none.
    if (curl_url_get(u.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  auto lower_ascii = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  WebUrl url;
  url.scheme = lower_ascii(part(CURLUPART_SCHEME).value_or(""));
  url.host = lower_ascii(part(CURLUPART_HOST).value_or(""));
  url.has_user = part(CURLUPART_USER).has_value();
  url.has_password = part(CURLUPART_PASSWORD).has_value();
  // The lower-cased host is written back before the whole URL is read, so that url.text and
  // url.host agree.
  if (!url.host.empty()) curl_url_set(u.get(), CURLUPART_HOST, url.host.c_str(), 0);
  auto whole = part(CURLUPART_URL);
  if (!whole) return std::nullopt;
  url.text = std::move(*whole);
  return url;
}

// Starts over after each cut, so prefixes may come in any order and number: "please can you open
// youtube" becomes "open youtube". The entries must not be empty, or the loop would not end. Since
// the rest is trimmed, a lone "my" does not match "my " and stays.
std::string strip_prefixes(std::string_view text, const std::vector<std::string_view>& words) {
  std::string rest = trim(text);
  for (bool again = true; again;) {
    again = false;
    for (auto word : words)
      if (rest.starts_with(word)) {
        rest = trim(std::string_view(rest).substr(word.size()));
        again = true;
        break;
      }
  }
  return rest;
}

// The pointer leads into the constant table and stays valid for the whole run; callers must not
// free it. An unknown name gives null.
const Engine* find_engine(std::string_view name) {
  for (const auto& e : kEngines)
    if (e.name == name) return &e;
  return nullptr;
}

// Works on bytes, so one character may give several groups: "é" is C3 A9 in UTF-8 and becomes
// "%C3%A9".
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Spaces are split off before encoding, so a typed plus sign cannot be mistaken for a space: "c++
// tips" becomes "c%2B%2B+tips". Two spaces in a row give "++".
std::string encoded_words(std::string_view query) {
  std::string out;
  while (true) {
    auto space = query.find(' ');
    out += percent_encode(query.substr(0, space));
    if (space == std::string_view::npos) break;
    out += '+';
    query.remove_prefix(space + 1);
  }
  return out;
}

// An unknown engine falls back to Google, while an empty query gives none. The label keeps the
// words as typed: "YouTube: cats".
std::optional<OpenTarget> search_target(std::string_view query, std::string_view engine_name) {
  const std::string q = trim(query);
  if (q.empty()) return std::nullopt;
  const Engine* engine = find_engine(engine_name);
  if (!engine) engine = find_engine("google");
  return OpenTarget{TargetKind::Url, std::string(engine->address) + encoded_words(q),
                    std::string(engine->label) + ": " + q};
}

bool host_with_dot(std::string_view host) { return host.find('.') != std::string_view::npos; }

std::string url_text(const WebUrl& url) { return url.text; }

std::optional<OpenTarget> resolve_target(std::string_view words, const AppList& apps) {
  std::string w = strip_prefixes(words, kOwnerWords);
  // Each ending is tried once, in table order: "my notion app" loses "my " above and " app" here,
  // leaving "notion".
  for (auto ending : kKindEndings) remove_suffix(w, ending);
  w = trim(w);
  if (w.empty() || agent::char_count(w) > 40) return std::nullopt;
  if (auto folder = home_folder(w)) return folder;
  if (auto site = known_site(w, apps)) return site;
  if (w.find(' ') == std::string::npos && w.find('.') != std::string::npos && w.front() != '.' &&
      w.back() != '.') {
    std::string link = w.starts_with("http://") || w.starts_with("https://") ? w : "https://" + w;
    if (auto url = parse_url(link); url && host_with_dot(url->host))
      return OpenTarget{TargetKind::Url, url_text(*url), url->host};
  }
  return match_app(w, apps());
}

std::optional<OpenTarget> parse_open_request(std::string_view text,
                                             const std::vector<InstalledApp>& apps) {
  // The reference return type is needed: plain deduction would copy the list and hand out a
  // reference to a temporary. The caller's list is used in place, so it must live through the
  // call.
  return parse(text, [&apps]() -> const std::vector<InstalledApp>& { return apps; });
}

std::optional<OpenTarget> parse_open_request(std::string_view text) {
  std::optional<std::vector<InstalledApp>> listed;
  // The list is kept in the optional between look-ups, so one request reads it at most once, and
  // not at all when a folder, search or plain site settles it.
  return parse(text, [&listed]() -> const std::vector<InstalledApp>& {
    if (!listed) listed = installed_apps();
    return *listed;
  });
}

std::expected<void, std::string> open_target(framework::App& app, const OpenTarget& target) {
  framework::log::info(kLogTarget, "task: Opening {}", target.label);
  switch (target.kind) {
    case TargetKind::Url:
      // Checked again here because a target can also come from a caller other than the parser, and
      // other schemes must not reach the system's opener.
      if (!target.target.starts_with("https://") && !target.target.starts_with("http://"))
        return std::unexpected(std::string("not a web page"));
      return platform::open_url(target.target);
    case TargetKind::App:
      return platform::launch_app(target.target);
    case TargetKind::Folder: {
      // Both the managed state and the function in it may be absent; either case gives a message
      // for the user rather than a call through an empty function.
      auto* openers = app.try_state<Openers>();
      if (!openers || !openers->open_folder)
        return std::unexpected(std::string("No program is set up to open folders."));
      return openers->open_folder(target.target);
    }
  }
  return std::unexpected(std::string("not a web page"));
}

}  // namespace tasks
