// The task agent's pure parts: the classifier, the planner's request and the reading of its
// reply, the plan's clean-up, the open-request grammar, application matching over desktop
// entries, and the dates and addresses of the Gmail and Calendar steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/agent.hpp"
#include "agent/apps.hpp"
#include "agent/executor.hpp"
#include "agent/open_request.hpp"
#include "agent/taskcard.hpp"
#include "platform/desktop_entry.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using agent::TaskAction;
using agent::TaskKind;

namespace {

using test_support::slurp;

TEST(Classifier, BoundsAndPhraseTables) {
  // The expected value depends on normalised text with a space on both sides, so a phrase such as
  // " send it" matches whole words only. Table A is the exception and matches inside longer words.
  struct Case {
    std::string typed;
    bool task;
  } cases[] = {
      {"hi", false},                                  // padded text of 4 characters
      {"kal 5 baje yaad dilana", true},               // table A inside a longer word
      {"Write a poem!", true},                        // first word in table B
      {"make it shorter", false},                     // "make" needs a table C word
      {"make a note of this", true},
      {"set a reminder for 5", true},
      {"can you email this to him?", true},           // C with D
      {"how do i reply to this email", false},        // C without D, then E
      {"meeting ka reminder laga do", true},          // C with an F ending
      {"gmail kholo", false},                         // no F ending
      {"don\u2019t send it", true},                   // curly apostrophe, " send it"
      {"translate", true},
      {"notes", false},                               // B needs the whole word
      {"reply, kar do", true},                        // punctuation does not hide " reply kar"
      {"WHAT is a “summary”?", false},                // E word; quotes and case normalised
      {"Summary bana do please", true},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::is_task(c.typed), c.task) << c.typed;

  // Normalising lowers case beyond ASCII, straightens curly quotes, drops punctuation and folds
  // runs of spaces into one. The apostrophe in "don't" stays, since phrases may depend on it.
  EXPECT_EQ(agent::normalise("  Reply,  KAR   do! (now)  "), "reply kar do now");
  EXPECT_EQ(agent::normalise("don\u2019t \u201Cgo\u201D"), "don't go");
  EXPECT_EQ(agent::normalise("ÉCRIS ça"), "écris ça");

  // 797 characters normalised can be a task, 798 never is.
  const std::string head = "write ";
  // The head is 6 characters, so 791 letters make 797. The padding adds two more, giving 799; one
  // letter further reaches 800 and is refused.
  EXPECT_TRUE(agent::is_task(head + std::string(797 - head.size(), 'a')));
  EXPECT_FALSE(agent::is_task(head + std::string(798 - head.size(), 'a')));
  // Counted in characters, not bytes: 797 two-byte letters still fit.
  EXPECT_TRUE(agent::is_task(head + [] {
    // Builds 791 letters of two bytes each. With the head that is 1588 bytes but still 797
    // characters, so a limit counted in bytes would wrongly refuse it.
    std::string s;
    for (int i = 0; i < 797 - 6; ++i) s += "é";
    return s;
  }()));
}

// Fills the planner's input with fixed values, the date line included, so the request does not
// depend on the clock or the computer. A change to any value that reaches the request also needs a
// new plan_request.json.
agent::PlannerInput fixture_input() {
  agent::PlannerInput in;
  in.typed = "make a note called groceries: milk, eggs";
  in.today = "Saturday, 19 December 2026, 14:05 (Asia/Kolkata)";
  in.app = "Firefox";
  in.window = "Shopping list";
  in.link = "https://www.example.com/list";
  in.selected = "milk";
  in.screen_text = "milk eggs bread";
  in.text_source = "screen";
  in.marked = "milk";
  in.computer = "Linux";
  return in;
}

TEST(Planner, RequestBodyByteForByte) {
  auto body = agent::plan_request(fixture_input());
  // Comparing the dump as text pins the order of keys and the spacing too, not only the values.
  // The fixture must hold exactly the dumped bytes.
  EXPECT_EQ(body.dump(), slurp(fs::path(AGENT_FIXTURES) / "plan_request.json"));
}

TEST(Planner, PromptPlaceholdersAndUserMessageEdges) {
  const std::string mac = agent::system_prompt("Mac");
  // The sum comes to 4897 and counts characters, not bytes. Any edit that changes the prompt's
  // length fails here until the numbers follow.
  EXPECT_EQ(agent::char_count(mac), 4855u - 20 + 6 - 13 + 69);
  EXPECT_NE(mac.find("an installed Mac app by its name"), std::string::npos);
  EXPECT_NE(mac.find("- gmail_reply (text): puts a reply into the reply box"), std::string::npos);
  // An empty computer name must still leave a readable sentence, so the prompt falls back to a
  // general wording.
  EXPECT_NE(agent::system_prompt("").find("a computer app."), std::string::npos);

  // Only the task and the date are set. The expected message shows that unset fields leave no
  // empty lines behind, while an empty screen and a missing Notion connection are spelled out for
  // the planner.
  agent::PlannerInput in;
  in.typed = "x";
  in.today = "T";
  EXPECT_EQ(agent::user_message(in),
            "<task>x</task>\n<today>T</today>\n<screen>\n(nothing could be read from the screen)\n"
            "</screen>\n<setup>Notion is not connected; for notion_page the app copies the text and "
            "opens Notion instead.</setup>");
  in.notion_connected = true;
  in.notion_page = "Inbox";
  // Exactly at the limit: 9000 characters go in whole and the heading does not mention a cut.
  in.screen_text = std::string(9000, 'a');
  in.text_source = "accessibility";
  auto whole = agent::user_message(in);
  EXPECT_NE(whole.find("(read from the app):\n```\n" + std::string(9000, 'a') + "\n```"), std::string::npos);
  EXPECT_TRUE(whole.ends_with("new pages go inside the page \"Inbox\".</setup>"));
  // One character more, 9001, is cut back to 9000. The heading must then say so, so that the
  // planner knows the text is incomplete.
  in.screen_text += "b";
  auto cut = agent::user_message(in);
  EXPECT_NE(cut.find("(read from the app, cut short):\n```\n" + std::string(9000, 'a') + "\n```"),
            std::string::npos);
}

TEST(Planner, ReadingBadAndPartialReplies) {
  for (const char* bad : {"no json here", "} {", "Sure {I think} then {\"kind\":\"task\"}", "{\"kind\": }"})
    EXPECT_EQ(agent::read_plan(bad).error(), agent::kNotReadable) << bad;

  // One reply with many small faults. Text around the object is ignored, the kind is trimmed and
  // its case ignored, and "Open-URL" still names a known action. Bad steps are left out one by
  // one, without losing the plan.
  auto plan = agent::read_plan(
      "Here you go: {\"kind\":\" Task \",\"title\":\"T\",\"say\":5,\"steps\":["
      "{\"action\":\"Open-URL\",\"url\":\" https://a.b \",\"to\":7,\"text\":8},"
      "{\"action\":\"open link\"},\"oops\","
      "{\"action\":\"note\",\"text\":\"  hi  \"}]} thanks!");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->kind, TaskKind::Task);
  EXPECT_EQ(plan->say, "5");
  EXPECT_EQ(plan->reason, "");
  // Four entries came in. "open link" is no known action and "oops" is no object, so two remain.
  ASSERT_EQ(plan->steps.size(), 2u);
  EXPECT_EQ(plan->steps[0].action, TaskAction::OpenUrl);
  EXPECT_EQ(plan->steps[0].url, "https://a.b");
  // A number is turned into text for "to", as it is for "say", but not for a step's "text".
  EXPECT_EQ(plan->steps[0].to, "7");
  EXPECT_EQ(plan->steps[0].text, "");  // a number is no text
  EXPECT_EQ(plan->steps[1].text, "hi");
  // Each step left out gives a note, in the order of the steps. The entry that was no object has
  // no action name, so its quotes are empty.
  EXPECT_EQ(plan->notes, (std::vector<std::string>{"brisklet can't do \u201Copen link\u201D, so it was left out.",
                                                    "brisklet can't do \u201C\u201D, so it was left out."}));

  // Only a plan of kind Task keeps its steps; a question drops them even when they are well
  // formed.
  auto question = agent::read_plan("{\"kind\":\"Question\",\"steps\":[{\"action\":\"note\"}]}");
  EXPECT_EQ(question->kind, TaskKind::Question);
  EXPECT_TRUE(question->steps.empty());
  // An unknown or empty kind counts as not possible, so an unclear reply can never lead to steps
  // being carried out.
  for (const char* kind : {"not possible", "impossible", ""})
    EXPECT_EQ(agent::read_plan(std::string("{\"kind\":\"") + kind + "\"}")->kind, TaskKind::NotPossible);
  // Steps given as an object and not a list are read as none, without an error.
  EXPECT_TRUE(agent::read_plan("{\"kind\":\"task\",\"steps\":{}}")->steps.empty());
}

// Makes a step with just its action set; its other fields keep their defaults, so a test fills in
// what it is about.
agent::TaskStep step(TaskAction a) {
  agent::TaskStep s;
  s.action = a;
  return s;
}

TEST(Planner, CleanUpKeepsWhatIsSafe) {
  // Addresses are accepted only when they appear in what the user could see or typed. Here the
  // screen shows just one, in mixed case, so the match must ignore case.
  agent::PlannerInput in;
  in.typed = "mail this";
  in.screen_text = "Write to Ana@Example.com today";
  agent::TaskPlan plan;
  plan.kind = TaskKind::Task;
  auto mail = step(TaskAction::GmailCompose);
  // Three candidates: the first is on the screen and kept, the second is a real address but not on
  // the screen and earns a note, the third is no address and is dropped silently.
  mail.to = "ana@example.com; <bob@nowhere.org>, not-an-address";
  mail.subject = std::string(400, 's');
  plan.steps = {mail, step(TaskAction::CopyText) /* empty text: dropped */};
  auto bad = step(TaskAction::OpenUrl);
  bad.url = "ftp://x.org";
  plan.steps.push_back(bad);
  auto cal = step(TaskAction::CalendarEvent);
  // The start cannot be read as a date. The end is valid by itself but is cleared too, since an
  // end without a start says nothing.
  cal.start = "next monday";
  cal.end = "2025-03-10";
  plan.steps.push_back(cal);
  auto fourth = step(TaskAction::Note);
  fourth.text = "n";
  plan.steps.push_back(fourth);
  // Its link is as unusable as the ftp one, but the mail, calendar and note steps already fill the
  // limit of three. It is not looked at, so only one link note appears below.
  auto fifth = step(TaskAction::OpenUrl);  // after the third kept step: no note
  fifth.url = "mailto:x@y.z";
  plan.steps.push_back(fifth);

  taskcard::clean_plan(plan, in);
  // Six steps went in. The empty copy step and the ftp link are dropped, and the sixth falls
  // beyond the limit, leaving mail, calendar and note.
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_EQ(plan.steps[0].to, "ana@example.com");
  EXPECT_EQ(agent::char_count(plan.steps[0].subject), 300u);
  // A calendar step without a title gets this default, so the event never opens unnamed.
  EXPECT_EQ(plan.steps[1].title, "Event");
  EXPECT_EQ(plan.steps[1].start, "");
  EXPECT_EQ(plan.steps[1].end, "");
  EXPECT_EQ(plan.notes,
            (std::vector<std::string>{
                "\u201Cbob@nowhere.org\u201D is not on the screen, so To was left empty. Fill it in Gmail.",
                "One link was not a web page, so it was not opened."}));

  // When cleaning leaves no step at all, the plan changes its kind and gives a reason, so the user
  // is not shown a task with nothing in it.
  agent::TaskPlan only_bad;
  only_bad.kind = TaskKind::Task;
  only_bad.steps = {bad};
  taskcard::clean_plan(only_bad, in);
  EXPECT_EQ(only_bad.kind, TaskKind::NotPossible);
  EXPECT_EQ(only_bad.reason, "brisklet found no safe way to do this.");

  // The text asks for both deleting and sending, and the sending note wins, so the order of the
  // checks matters. The next cases show that mixed Hindi phrases are recognised as well.
  EXPECT_EQ(taskcard::safety_note("delete it and send it"),
            "brisklet never sends or posts by itself: it gets the draft ready and you press Send.");
  EXPECT_EQ(taskcard::safety_note("isko hata do yaar"), "brisklet never deletes anything.");
  EXPECT_EQ(taskcard::safety_note("ticket book kar do"), "brisklet never pays, buys or books anything.");
  EXPECT_FALSE(taskcard::safety_note("make a note"));

  EXPECT_EQ(taskcard::context_line("Firefox", "Cats", "https://www.www.example.com/a"), "Firefox \u00B7 example.com");
  EXPECT_EQ(taskcard::context_line("Code", std::string(60, 'w'), ""), "Code \u00B7 " + std::string(48, 'w'));
  EXPECT_EQ(taskcard::context_line("Code", "Code", ""), "Code");
}

// Builds a list of installed applications from names alone. The paths point to no real files,
// which is enough because matching works on the names and hands the path back as the target.
std::vector<tasks::InstalledApp> apps(std::initializer_list<const char*> names) {
  std::vector<tasks::InstalledApp> out;
  for (auto n : names) out.push_back({fs::path("/apps") / (std::string(n) + ".desktop"), n});
  return out;
}

TEST(OpenRequests, GrammarWithAnInjectedAppList) {
  ::setenv("HOME", "/home/tester", 1);
  // Passing the list in keeps the result independent of the computer running the test; the fixed
  // HOME above does the same for folder paths.
  const auto installed = apps({"Slack", "Visual Studio Code"});
  using K = tasks::TargetKind;
  // An empty result means the text is not an open request and should be handled some other way. A
  // verb or site name alone gives that, and so do questions that merely contain "open".
  struct Case {
    const char* typed;
    std::optional<tasks::OpenTarget> want;
  } cases[] = {
      {"Open YouTube!", tasks::OpenTarget{K::Url, "https://www.youtube.com/", "YouTube"}},
      {"youtube kholo", tasks::OpenTarget{K::Url, "https://www.youtube.com/", "YouTube"}},
      {"please open youtube app", tasks::OpenTarget{K::Url, "https://www.youtube.com/", "YouTube"}},
      {"search for cats on youtube",
       tasks::OpenTarget{K::Url, "https://www.youtube.com/results?search_query=cats", "YouTube: cats"}},
      {"search for cats", tasks::OpenTarget{K::Url, "https://www.google.com/search?q=cats", "Google: cats"}},
      {"youtube pe lofi beats search karo",
       tasks::OpenTarget{K::Url, "https://www.youtube.com/results?search_query=lofi+beats", "YouTube: lofi beats"}},
      {"lofi beats search karo",
       tasks::OpenTarget{K::Url, "https://www.google.com/search?q=lofi+beats", "Google: lofi beats"}},
      {"youtube pe arijit songs chalao",
       tasks::OpenTarget{K::Url, "https://www.youtube.com/results?search_query=arijit+songs", "YouTube: arijit songs"}},
      {"google c++ & rust", tasks::OpenTarget{K::Url, "https://www.google.com/search?q=c%2B%2B+%26+rust",
                                              "Google: c++ & rust"}},
      {"search for", std::nullopt},
      {"what is open source", std::nullopt},
      {"how to open a file", std::nullopt},
      {"open", std::nullopt},
      {"kholo", std::nullopt},
      {"google", std::nullopt},
      {"open my downloads folder", tasks::OpenTarget{K::Folder, "/home/tester/Downloads", "Downloads"}},
      {"open slack", tasks::OpenTarget{K::App, "/apps/Slack.desktop", "Slack"}},
      {"whatsapp kholo", tasks::OpenTarget{K::Url, "https://web.whatsapp.com/", "WhatsApp"}},
      {"open Example.COM/Docs?x=1", tasks::OpenTarget{K::Url, "https://example.com/docs?x=1", "example.com"}},
      {"open .code", std::nullopt},
      {"vscode chrome pe kholo", tasks::OpenTarget{K::App, "/apps/Visual Studio Code.desktop", "Visual Studio Code"}},
      {"gmail kholo in chrome", tasks::OpenTarget{K::Url, "https://mail.google.com/", "Gmail"}},
  };
  // A search without a named site goes to Google, and asking YouTube to play something becomes a
  // search there. In search links a space becomes "+", so a typed "+" must become "%2B" and "&"
  // must become "%26". A browser named beside the target, as in "chrome pe", is ignored.
  for (const auto& c : cases) EXPECT_EQ(tasks::parse_open_request(c.typed, installed), c.want) << c.typed;

  // "open " and 115 letters make 120 characters, too long to be taken for an open request.
  EXPECT_FALSE(tasks::parse_open_request("open " + std::string(115, 'a'), installed));
  // Without Slack installed its web application opens.
  EXPECT_EQ(tasks::parse_open_request("open slack", apps({}))->target, "https://app.slack.com/");
}

// Writes a small valid desktop entry, replacing a file of the same name. Extra lines go after the
// standard keys and must bring their own line break. The stream closes at the end of the
// statement, so the file is complete on return.
void write_entry(const fs::path& folder, const std::string& file, const std::string& name,
                 const std::string& extra = "") {
  fs::create_directories(folder);
  std::ofstream(folder / file) << "[Desktop Entry]\nType=Application\nName=" << name
                               << "\nExec=/bin/true %U\n" << extra;
}

// The home folders are the user's folders as the user-dirs file names them (a desktop in
// French keeps its videos in "Vidéos"), with the usual names where it names none.
TEST(OpenRequests, HomeFoldersAreTheUserFoldersOfThisComputer) {
  // The process id keeps runs at the same time apart, and removing the folder first clears what an
  // aborted run may have left.
  const fs::path config = fs::temp_directory_path() / ("agent-user-dirs-" + std::to_string(::getpid()));
  fs::remove_all(config);
  fs::create_directories(config);
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  using K = tasks::TargetKind;
  const auto none = apps({});
  struct Case {
    const char* typed;
    tasks::OpenTarget want;
  };
  // The configuration folder is still empty here, so the usual English names apply. "movies" is
  // another word for the videos folder.
  const Case bare[] = {
      {"open videos folder", {K::Folder, "/home/tester/Videos", "Videos"}},
      {"movies kholo", {K::Folder, "/home/tester/Videos", "Videos"}},
      {"open my downloads folder", {K::Folder, "/home/tester/Downloads", "Downloads"}},
  };
  for (const auto& c : bare) EXPECT_EQ(tasks::parse_open_request(c.typed, none), c.want) << c.typed;

  // The file appears only after the first loop has run, so the second loop also shows that the
  // folder names are not remembered from earlier calls.
  std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                           << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                           << "XDG_VIDEOS_DIR=\"$HOME/Vid\u00E9os\"\n"
                                           << "XDG_PICTURES_DIR=\"/srv/photos/tester\"\n";
  // "$HOME" is replaced by the home folder, while an absolute path is used as it stands. The label
  // is the last part of the path, which is why the pictures folder is called "tester".
  const Case named[] = {
      {"open videos folder", {K::Folder, "/home/tester/Vid\u00E9os", "Vid\u00E9os"}},
      {"open movies", {K::Folder, "/home/tester/Vid\u00E9os", "Vid\u00E9os"}},
      {"desktop folder kholo", {K::Folder, "/home/tester/Bureau", "Bureau"}},
      {"open pictures", {K::Folder, "/srv/photos/tester", "tester"}},
      {"open music folder", {K::Folder, "/home/tester/Music", "Music"}},  // not in the file
  };
  for (const auto& c : named) EXPECT_EQ(tasks::parse_open_request(c.typed, none), c.want) << c.typed;
  ::unsetenv("XDG_CONFIG_HOME");
  // The variable is unset first, so later tests in this process do not look in a folder that no
  // longer exists.
  fs::remove_all(config);
}

TEST(InstalledApps, MatchingOverATemporaryXdgFolder) {
  const fs::path root = fs::temp_directory_path() / ("agent-xdg-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // Two data folders, each with an "applications" folder inside. The home one is searched first,
  // so its entry hides one with the same file name in the system folder.
  const fs::path home_apps = root / "home" / "applications";
  const fs::path system_apps = root / "system" / "applications";
  ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
  write_entry(home_apps, "code.desktop", "Visual Studio Code");
  write_entry(system_apps, "code.desktop", "Old Code");  // shadowed by the home entry
  write_entry(system_apps, "slack.desktop", "Slack");
  write_entry(system_apps, "word.desktop", "Microsoft Word");
  // "Microsoft Excel" is listed before "Micro" because of its file name. That sets up the check
  // below that an exact name beats an earlier one that merely starts the same way.
  write_entry(system_apps, "micro1.desktop", "Microsoft Excel");
  write_entry(system_apps, "micro2.desktop", "Micro");
  write_entry(system_apps, "canary.desktop", "Google Chrome Canary");
  // This entry and the next are valid and visible, yet neither may be offered as an application to
  // open.
  write_entry(system_apps, "un.desktop", "Uninstall Foo");
  write_entry(system_apps, "help.desktop", "Foo Help");
  write_entry(system_apps, "readme.DESKTOP", "ReadMe");
  write_entry(system_apps, "hidden.desktop", "Hidden One", "NoDisplay=true\n");
  // The content is a valid entry, but the file does not end in ".desktop", so it must not be
  // listed.
  std::ofstream(system_apps / "notes.txt") << "[Desktop Entry]\nType=Application\nName=Text\n";

  const auto listed = tasks::installed_apps();
  std::vector<std::string> names;
  for (const auto& a : listed) names.push_back(a.name);
  // The home folder comes first, then the system folder in order of file name, not of label:
  // canary, micro1, micro2, slack, word.
  EXPECT_EQ(names, (std::vector<std::string>{"Visual Studio Code", "Google Chrome Canary", "Microsoft Excel",
                                             "Micro", "Slack", "Microsoft Word"}));

  // Turns a missing match into "-", so hits and misses can be compared in the same way.
  auto name_of = [&](const char* typed) -> std::string {
    auto t = tasks::match_app(typed, listed);
    return t ? t->label : "-";
  };
  EXPECT_EQ(name_of("code"), "Visual Studio Code");
  EXPECT_EQ(name_of("Slack"), "Slack");
  // Three letters are enough to match the start of a name; the two letters on the next line are
  // not.
  EXPECT_EQ(name_of("sla"), "Slack");
  EXPECT_EQ(name_of("sl"), "-");
  EXPECT_EQ(name_of("word"), "Microsoft Word");
  EXPECT_EQ(name_of("micro"), "Micro");
  EXPECT_EQ(name_of("x"), "-");
  // A whole word in the middle of a name matches too.
  EXPECT_EQ(name_of("chrome"), "Google Chrome Canary");
  // The label alone could not prove which file was chosen, so the path is checked against the home
  // entry.
  EXPECT_EQ(tasks::match_app("code", listed)->target, (home_apps / "code.desktop").string());
  EXPECT_TRUE(tasks::has_word("Google Chrome Canary", "chrome"));
  // Only whole words count here, unlike the match on the start of a name in match_app.
  EXPECT_FALSE(tasks::has_word("Google Chrome Canary", "chro"));

  // What the launcher would run.
  EXPECT_EQ(platform::exec_arguments("\"/opt/my app/run\" --new %U 100%%").value(),
            (std::vector<std::string>{"/opt/my app/run", "--new", "100%"}));
  // A quote that is never closed gives no arguments at all, so a broken entry is not run half
  // read.
  EXPECT_FALSE(platform::exec_arguments("\"unbalanced"));
  fs::remove_all(root);
}

TEST(UnicodeWhiteSpace, SplitsWordsLikeAPlainSpace) {
  // Mixes no-break, ideographic, thin and narrow no-break spaces. They must fold into single plain
  // spaces and vanish at the end, or phrase and first-word lookups would miss.
  EXPECT_EQ(agent::normalise("Set\u00A0a\u3000\u3000reminder\u2009now\u202F"), "set a reminder now");
  struct Classified {
    const char* typed;
    bool task;
  } classified[] = {
      {"set\u00A0a reminder for 5", true},  // the first word is "set", not "set\u00A0a"
      {"write\u3000a poem", true},
      {"kal\u00A05 baje yaad\u00A0dilana", true},
      {"how\u00A0do i reply to this email", false},
  };
  for (const auto& c : classified) EXPECT_EQ(agent::is_task(c.typed), c.task) << c.typed;

  ::setenv("HOME", "/home/tester", 1);
  const auto installed = apps({});
  using K = tasks::TargetKind;
  // These repeat requests from the grammar test with other kinds of space. The target must come
  // out the same, so an em space between search words also becomes "+" in the link.
  struct Opened {
    const char* typed;
    std::optional<tasks::OpenTarget> want;
  } opened[] = {
      {"open\u00A0youtube", tasks::OpenTarget{K::Url, "https://www.youtube.com/", "YouTube"}},
      {"youtube\u3000kholo", tasks::OpenTarget{K::Url, "https://www.youtube.com/", "YouTube"}},
      {"search for\u00A0lofi\u2003beats on\u00A0youtube",
       tasks::OpenTarget{K::Url, "https://www.youtube.com/results?search_query=lofi+beats", "YouTube: lofi beats"}},
      {"\u3000open my\u00A0downloads folder\u3000",
       tasks::OpenTarget{K::Folder, "/home/tester/Downloads", "Downloads"}},
  };
  for (const auto& c : opened) EXPECT_EQ(tasks::parse_open_request(c.typed, installed), c.want) << c.typed;
}

TEST(UnicodeWhiteSpace, LinksWithSpacesAreEncodedNotRefused) {
  // Characters a link cannot hold are encoded as their UTF-8 bytes, so "é" becomes "%C3%A9". An
  // existing "%20" must not be encoded again, or it would turn into "%2520" and lead elsewhere.
  struct Case {
    const char* link;
    std::optional<std::string> want;
  } cases[] = {
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://example.com/search?q=caf\u00E9 au lait#top two",
       "https://example.com/search?q=caf%C3%A9%20au%20lait#top%20two"},
      {"https://example.com/a%20b c", "https://example.com/a%20b%20c"},  // "%20" stays as it is
      {"https://example.com/\"quoted\" <b>", "https://example.com/%22quoted%22%20%3Cb%3E"},
      {"https://example.com/a\tb\nc", "https://example.com/abc"},  // tabs and line breaks go
      {"  https://EXAMPLE.com/x y  ", "https://example.com/x%20y"},
      {"https://exa mple.com/", std::nullopt},  // a host cannot hold a space
  };
  for (const auto& c : cases) EXPECT_EQ(taskcard::web_link(c.link), c.want) << c.link;
  // The parser under the open requests must accept such a link as well, with its host still
  // readable.
  EXPECT_EQ(tasks::parse_url("https://example.com/a b")->host, "example.com");
}

TEST(Steps, LinksDatesAndAddresses) {
  // The host is lowered and a bare host gains the slash of its empty path, so equal links compare
  // equal.
  EXPECT_EQ(taskcard::web_link("  https://EXAMPLE.com  "), "https://example.com/");
  // Only web schemes pass. A user name or password before the host is refused even over https,
  // since it can make a link seem to lead somewhere else.
  for (const char* bad : {"ftp://x.org/", "mailto:a@b.c", "file:///etc/passwd", "https://u@x.org/",
                          "https://u:p@x.org/", "not a url", "javascript:alert(1)"})
    EXPECT_FALSE(taskcard::web_link(bad)) << bad;

  using date::local_days;
  using namespace std::chrono;
  auto day = local_days(date::year(2025) / 3 / 10);
  // The first field tells whether only a date was given; the second is local time without a zone.
  // A "T" or a space may separate date and time.
  EXPECT_EQ(taskcard::parse_when("2025-03-10T09:30"), (taskcard::When{false, day + hours(9) + minutes(30)}));
  EXPECT_EQ(taskcard::parse_when(" 2025-03-10 09:30 "), (taskcard::When{false, day + hours(9) + minutes(30)}));
  EXPECT_EQ(taskcard::parse_when("2025-03-10T09:30:15"),
            (taskcard::When{false, day + hours(9) + minutes(30) + seconds(15)}));
  EXPECT_EQ(taskcard::parse_when("2025-03-10"), (taskcard::When{true, date::local_seconds(day)}));
  // A zone suffix and fractions of a second are refused, not ignored. The last case has the right
  // form but names a day that does not exist.
  for (const char* bad : {"2025-03-10T09:30:00Z", "2025-03-10T09:30:00.5", "tomorrow", "", "2025-02-30"})
    EXPECT_FALSE(taskcard::parse_when(bad)) << bad;
  EXPECT_EQ(taskcard::when_text(*taskcard::parse_when("2025-03-10T17:05")), "Mon 10 Mar, 5:05 PM");
  // Midnight is the edge of the 12-hour clock and must read 12, not 0. A date without a time, as
  // on the next line, shows no clock at all.
  EXPECT_EQ(taskcard::when_text(*taskcard::parse_when("2025-03-10T00:00")), "Mon 10 Mar, 12:00 AM");
  EXPECT_EQ(taskcard::when_text(*taskcard::parse_when("2025-03-09")), "Sun 9 Mar");

  // A space becomes "%20" here, not the "+" of the search links. The tilde needs no encoding and
  // stays.
  EXPECT_EQ(taskcard::query_encode("a b\n&/é~"), "a%20b%0A%26%2F%C3%A9~");
  agent::TaskStep mail;
  mail.action = TaskAction::GmailCompose;
  // Empty fields add no parameter, so a step with nothing filled in opens a blank draft.
  EXPECT_EQ(taskcard::gmail_compose_url(mail), "https://mail.google.com/mail/?view=cm&fs=1");
  mail.subject = "Hi there";
  EXPECT_EQ(taskcard::gmail_compose_url(mail), "https://mail.google.com/mail/?view=cm&fs=1&su=Hi%20there");

  agent::TaskStep cal;
  cal.action = TaskAction::CalendarEvent;
  cal.title = "Team call";
  cal.start = "2025-03-10T17:00";
  const std::string base = "https://calendar.google.com/calendar/render?action=TEMPLATE&text=Team%20call";
  // Without an end the event lasts one hour, so 17:00 runs to 18:00. The slash in the zone name is
  // encoded; the one between the two times is not.
  EXPECT_EQ(taskcard::calendar_url(cal, "Asia/Kolkata"),
            base + "&dates=20250310T170000/20250310T180000&ctz=Asia%2FKolkata");
  // An end before the start, or equal to it, is replaced by the same one-hour default. With no
  // zone given, the "ctz" parameter is left out.
  for (const char* end : {"2025-03-10T16:00", "2025-03-10T17:00"}) {
    cal.end = end;
    EXPECT_EQ(taskcard::calendar_url(cal, std::nullopt), base + "&dates=20250310T170000/20250310T180000");
  }
  cal.start = "2025-03-10";
  // All-day events use dates only, with the end written as the day after the last one. A missing
  // or earlier end therefore gives one day, the 10th to the 11th, while a later end is passed on
  // as given.
  struct DayCase {
    const char* end;
    const char* dates;
  } days[] = {{"", "20250310/20250311"}, {"2025-03-12", "20250310/20250312"}, {"2025-03-09", "20250310/20250311"}};
  for (const auto& d : days) {
    cal.end = d.end;
    EXPECT_EQ(taskcard::calendar_url(cal, std::nullopt), base + "&dates=" + d.dates) << d.end;
  }
  // An unreadable start drops the dates and the zone, even though a zone is passed and an end is
  // still set from the loop above. The title and text survive, so the user can fill in the time.
  cal.start = "next Monday";
  cal.text = "bring notes";
  EXPECT_EQ(taskcard::calendar_url(cal, "UTC"), base + "&details=bring%20notes");

  // The text is escaped before it is wrapped, so "<" and "&" show as typed and are not read as
  // markup.
  EXPECT_EQ(taskcard::text_to_html("a < b & c"), "<p>a &lt; b &amp; c</p>");
  // Blank text still gives one empty paragraph and not an empty string.
  EXPECT_EQ(taskcard::text_to_html("   "), "<p><br></p>");
  // Commas, semicolons, spaces and angle brackets separate candidates. Parts with nothing before
  // the "@" or no dot in the domain are dropped, and those kept stay in order.
  EXPECT_EQ(agent::email_addresses("a@b.co,@x.y; c@d; e@f.g. <h@i.jk>"),
            (std::vector<std::string>{"a@b.co", "h@i.jk"}));
}

}  // namespace
