// A picture of about 5 MB pasted into a new note, the note saved, left and opened again, in
// the real main page in a real web view, beside a bare editor in the same page (a plain
// contenteditable given the same picture) as the floor. Needs a display:
//   scripts/with-display build/bench/notes_editor_bench [megabytes] [picture|html|text] [rtl]
// (with BRISKLET_BENCH_PICTURES=<folder> and "rtl", pictures of the pasted note at its end,
// middle and top, and of the reopened note's middle while its chunks are read and once they are)
// "picture" pastes a picture file (what the web view's paste of a copied picture gives),
// "html" markup holding the picture as a data URL, "text" that much text in lines (there
// also when the first screen of it was drawn and when its end was in: the rest of a large
// note follows in slices; a paste's chunks are read after that, which the step waits for,
// an opened note's only near the part in sight; with "rtl" every third line is Arabic).
//
// The page is driven by a script put into it; it times each step with the page's clock and
// keeps a heartbeat (a zero timer that re-arms itself), whose longest gap is the longest
// time the page's main loop was held during that step. The native side times the notes
// commands it runs. Prints one line per step.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "notes/notes_list.hpp"
#include "notes/notes_store.hpp"

using namespace std::chrono_literals;

namespace {

struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<framework::Json> report;
  // The notes commands as the native side ran them: name, milliseconds, bytes of the reply.
  std::vector<std::tuple<std::string, double, std::size_t>> commands;
} outcome;

constexpr std::string_view kScenario = R"JS((async () => {
  const B = window.__BRISKLET__;
  const MB = @MB@;
  const TEXT = @TEXT@, HTML = @HTML@, RTL = @RTL@;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, f, ms = 300000, every = 5) => {
    const end = performance.now() + ms;
    for (;;) {
      const v = f();
      if (v) return v;
      if (performance.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(every);
    }
  };
  // Looking for a chunk not read yet walks the note's elements: not too often.
  const allRead = (box) => until('every chunk read', () => !box.querySelector('.note-chunk[data-unread]'), 300000, 50);
  // An opened note's chunks are read where they come near the part in sight (within
  // 2000 px of it): the rest is left unread until something needs it.
  const nearRead = (box) => until('the chunks near the part in sight read', () => ![...box.querySelectorAll('.note-chunk[data-unread]')].some((c) => {
    const r = c.getBoundingClientRect();
    return r.bottom > -2000 && r.top < innerHeight + 2000;
  }), 300000, 50);
  let last = performance.now(), worst = 0;
  const beat = () => {
    const t = performance.now();
    worst = Math.max(worst, t - last);
    last = t;
    setTimeout(beat, 0);
  };
  beat();
  // A pause before each step; what holds the loop in it (a save that comes due, the rest
  // of a large note) counts for that step.
  const quiet = async () => { await sleep(400); };
  const steps = [];
  // For text: when the note's first screen was in and a frame of it drawn, inside a step.
  let stepStart = 0, firstShown = null, endIn = -1;
  const watchFirst = (box) => {
    firstShown = null;
    const look = () => {
      if (box.isConnected && box.childElementCount > 20) {
        requestAnimationFrame(() => { firstShown ??= performance.now() - stepStart; });
        return;
      }
      setTimeout(look, 1);
    };
    look();
  };
  const step = async (name, run) => {
    worst = 0;
    last = performance.now();
    await quiet();
    const t0 = performance.now();
    stepStart = t0;
    await run();
    const ms = performance.now() - t0;
    // A step can end inside the longest hold, before the heartbeat ran again.
    await sleep(0);
    steps.push({ name, ms, blocked: Math.max(worst, performance.now() - last) });
  };
  // Scrolls the open note to its middle (lines held as chunks there), with where one chunk
  // ends and the next begins a third of the way down.
  const middle = () => {
    let scroller = document.querySelector('.note-body .ProseMirror');
    while (scroller && scroller.scrollHeight <= scroller.clientHeight + 1) scroller = scroller.parentElement;
    if (!scroller) return;
    const chunks = [...document.querySelectorAll('.note-body .note-chunk')];
    const chunk = chunks[Math.floor(chunks.length / 2)];
    if (!chunk) return;
    const top = () => chunk.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    // Again and again: chunks near it take their real height once drawn.
    for (let i = 0; i < 3; i++) scroller.scrollTop += top() - scroller.clientHeight / 3;
  };
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find((b) => b.textContent.trim() === text);
  try {
    // A picture of noise does not compress: its PNG is about as large as its pixels' bytes.
    const side = Math.round(Math.sqrt(MB * 1024 * 1024 / 3.1));
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = side;
    const g = canvas.getContext('2d');
    const pixels = g.createImageData(side, side);
    for (let i = 0; i < pixels.data.length; i++) pixels.data[i] = (i % 4 === 3) ? 255 : (Math.random() * 256) | 0;
    g.putImageData(pixels, 0, 0);
    const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
    const file = new File([blob], 'picture.png', { type: 'image/png' });
    // What the web view's own paste gives: the file, and markup that points at it.
    // Or as much text, in lines of a few words.
    const words = 'Grüße aus Jaipur: Hawa Mahal at nine, Amber Fort after lunch, tea at five. ';
    const lines = Math.ceil(MB * 1024 * 1024 / words.length);
    // With "rtl" every third line is Arabic.
    const arabic = 'مرحبا من جايبور: قصر الرياح في التاسعة، وقلعة العنبر بعد الغداء، والشاي في الخامسة. ';
    const text = Array.from({ length: lines }, (_, i) => i + ' ' + (RTL && i % 3 === 1 ? arabic : words)).join('\n');
    const clipboard = () => {
      const dt = new DataTransfer();
      if (TEXT) {
        dt.setData('text/plain', text);
      } else if (HTML) {
        dt.setData('text/html', '<img src="' + dataUrl + '">');
      } else {
        dt.items.add(file);
        dt.setData('text/html', '<img src="' + URL.createObjectURL(file) + '">');
      }
      return dt;
    };
    // A paste event made by a script carries no clipboard of its own in every web view: the
    // data is set on it as the web view's own paste sets it.
    const paste = (target) => {
      const e = new Event('paste', { bubbles: true, cancelable: true });
      Object.defineProperty(e, 'clipboardData', { value: clipboard() });
      target.dispatchEvent(e);
    };
    // A picture is in once the web view has done with it (drawn, or given up on its address).
    const shown = (box) => {
      // The text comes back without its lines' breaks and spaces at their ends. It is all
      // in once its last line is (read from that line only: reading the whole text of
      // megabytes at each look would hold the page itself).
      if (TEXT) return (box.lastElementChild?.textContent ?? '').startsWith((lines - 1) + ' ');
      const img = box.querySelector('img:not(.ProseMirror-separator)');
      return img && img.complete && img;
    };

    // The floor: a bare editor given the same picture as a data URL.
    const dataUrl = await new Promise((r) => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(file); });
    const bare = document.createElement('div');
    bare.contentEditable = 'true';
    bare.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:200px;overflow:auto;opacity:0.01';
    document.body.append(bare);
    await step('bare editor: picture in', async () => {
      bare.focus();
      if (TEXT) bare.innerHTML = text.split('\n').map((l) => '<p>' + l + '</p>').join('');
      else document.execCommand('insertImage', false, dataUrl);
      await until('the bare picture', () => shown(bare));
    });
    await step('bare editor: text read back', async () => { if (bare.innerHTML.length < (TEXT ? text.length : dataUrl.length)) throw new Error('bare editor lost it'); });
    bare.remove();

    byText('button.nav-item', 'Notes').click();
    const make = await until('the New note button', () => byText('button', 'New note'));
    make.click();
    const editor = await until('the new note', () => document.querySelector('.note-body .ProseMirror[contenteditable="true"]'));
    editor.focus();
    const saves = async () => (await B.invoke('notes_folder', { bench: 'saves' })).count;
    const before = await saves();
    await step('notes editor: paste until the picture shows', async () => {
      if (TEXT) watchFirst(editor);
      paste(editor);
      await until('the pasted picture', () => shown(editor)).catch((e) => {
        throw new Error(e.message + ' (the note holds ' + editor.innerHTML.slice(0, 160) + ')');
      });
      endIn = performance.now() - stepStart;
      // The lines of a large paste that went in unread are read after its end is in.
      await allRead(editor);
    });
    if (TEXT) steps.push({ name: '  of which: the first screen drawn', ms: firstShown ?? -1, blocked: 0 });
    if (TEXT) steps.push({ name: '  of which: the paste\'s end in', ms: endIn, blocked: 0 });
    if (RTL) {
      // The pasted note where the paste left the caret (its end), at its middle and at its top.
      await sleep(300);
      await B.invoke('notes_folder', { bench: 'picture', name: 'pasted-end' });
      middle();
      await sleep(500);
      await B.invoke('notes_folder', { bench: 'picture', name: 'pasted-middle' });
      const body = document.querySelector('.note-body .ProseMirror');
      for (let box = body; box; box = box.parentElement) box.scrollTop = 0;
      await sleep(500);
      await B.invoke('notes_folder', { bench: 'picture', name: 'pasted-top' });
    }
    await step('notes editor: until the save landed', async () => {
      const end = performance.now() + 180000;
      while ((await saves()) === before) { if (performance.now() > end) throw new Error('never saved'); await sleep(10); }
    });
    await step('notes editor: leave the note', async () => {
      byText('button.folder-item', 'Trash').click();
      await until('the note to close', () => !document.querySelector('.note-body'));
    });
    await step('notes editor: open the note again until the picture shows', async () => {
      byText('button.folder-item', 'All notes').click();
      const item = await until('the note in the list', () => document.querySelector('.note-item'));
      item.click();
      const box = await until('the editor', () => document.querySelector('.note-body .ProseMirror'));
      if (TEXT) watchFirst(box);
      await until('the picture', () => shown(box));
      endIn = performance.now() - stepStart;
      if (RTL) {
        // A picture of the middle of the note while its chunks are still being read: those
        // in sight are read and drawn first.
        middle();
        await sleep(300);
        await B.invoke('notes_folder', { bench: 'picture', name: 'reading' });
      }
      // The note is open once its end is in and the chunks near the part in sight are read.
      await nearRead(box);
    });
    if (TEXT) steps.push({ name: '  of which: the first screen drawn', ms: firstShown ?? -1, blocked: 0 });
    if (TEXT) steps.push({ name: '  of which: the note\'s end in', ms: endIn, blocked: 0 });
    if (RTL) {
      // The middle of the note again once every chunk is read.
      middle();
      await sleep(500);
      await nearRead(document.querySelector('.note-body .ProseMirror'));
      await B.invoke('notes_folder', { bench: 'picture', name: 'read' });
    }
    if (TEXT) {
      // A letter typed at the top of the opened note, until its save landed (the parts of
      // the note not read yet are read for it; its wait of 600 ms for more typing counts).
      const before = await saves();
      await step('notes editor: type into the opened note until the save landed', async () => {
        const box = document.querySelector('.note-body .ProseMirror');
        box.focus();
        const first = box.firstElementChild;
        const range = document.createRange();
        range.setStart(first.firstChild ?? first, 0);
        range.collapse(true);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        document.execCommand('insertText', false, 'x');
        const end = performance.now() + 180000;
        while ((await saves()) === before) { if (performance.now() > end) throw new Error('never saved'); await sleep(10); }
      });
    }
    const img = document.querySelector('.note-body .ProseMirror img:not(.ProseMirror-separator)');
    const kept = img ? img.getAttribute('src').slice(0, 22) + '... (' + (img.naturalWidth > 0 ? 'drawn' : 'not drawn') + ')' : 'nothing';
    await B.invoke('notes_folder', { bench: 'report', r: { steps, src: kept } });
  } catch (e) {
    await B.invoke('notes_folder', { bench: 'report', r: { steps, error: String(e && e.message || e) } });
  }
})();)JS";

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string mode = argc > 2 ? argv[2] : "picture";
  const bool rtl = argc > 3 && std::string(argv[3]) == "rtl";
  std::string pattern = (std::filesystem::temp_directory_path() / "notes-editor-bench-XXXXXX").string();
  const std::filesystem::path root = ::mkdtemp(pattern.data());

  auto commands = std::make_shared<lib::Commands>();
  notes::register_commands(*commands);
  notes::register_list_commands(*commands);
  framework::Builder b;
  b.manage<notes::NotesState>(notes::load(root / "Notes"));
  std::atomic<int> saves{0};
  b.invoke_handler([&](framework::App& app, framework::Invoke i, framework::Reply r) -> bool {
    // The page's reports ride on a command the main page may call, with an argument of
    // their own; they stop here.
    const std::string bench = i.command == "notes_folder" ? i.args.value("bench", "") : "";
    if (bench == "report") {
      std::lock_guard lock(outcome.mutex);
      outcome.report = i.args["r"];
      outcome.done.notify_all();
      r.send(framework::Json(nullptr));
      return true;
    }
    if (bench == "picture") {
      // With BRISKLET_BENCH_PICTURES set to a folder, a picture of the display goes there.
      if (const char* dir = std::getenv("BRISKLET_BENCH_PICTURES"); dir && *dir) {
        const std::string name = i.args.value("name", "picture");
        const std::string command = "import -window root '" + std::string(dir) + "/" + name + ".png'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "notes_editor_bench: no picture %s\n", name.c_str());
      }
      r.send(framework::Json(nullptr));
      return true;
    }
    if (bench == "saves") {
      r.send(framework::Json{{"count", saves.load()}});
      return true;
    }
    if (!i.command.starts_with("note")) return commands->dispatch(app, std::move(i), std::move(r));
    const std::string name = i.command;
    const auto start = std::chrono::steady_clock::now();
    framework::Reply timed([r, name, start, &saves](const framework::CommandResult& result) {
      const std::size_t bytes = result ? result->dump().size() : 0;
      {
        std::lock_guard lock(outcome.mutex);
        outcome.commands.emplace_back(name, ms_since(start), bytes);
      }
      if (name == "note_save" && result) ++saves;
      r.send(result);
    });
    return commands->dispatch(app, std::move(i), std::move(timed));
  });
  int result = 1;
  std::thread worker;
  b.setup([&](framework::App& app) -> std::expected<void, std::string> {
    for (const auto& entry : app.context().config.windows)
      if (entry.label == "main")
        if (auto made = app.build_window(entry); !made) return std::unexpected(made.error());
    worker = std::thread([&app, &result, megabytes, mode, rtl] {
      auto window = app.window("main");
      if (!window) {
        std::fprintf(stderr, "notes_editor_bench: no main window\n");
        return (void)app.exit(1);
      }
      window->show();
      std::this_thread::sleep_for(2s);  // the page loads
      std::string script(kScenario);
      script.replace(script.find("@MB@"), 4, std::to_string(megabytes));
      script.replace(script.find("@TEXT@"), 6, mode == "text" ? "true" : "false");
      script.replace(script.find("@HTML@"), 6, mode == "html" ? "true" : "false");
      script.replace(script.find("@RTL@"), 5, rtl ? "true" : "false");
      window->evaluate_script(script);
      std::unique_lock lock(outcome.mutex);
      if (!outcome.done.wait_for(lock, 15min, [] { return outcome.report.has_value(); })) {
        std::fprintf(stderr, "notes_editor_bench: the page never reported\n");
      } else {
        const auto& report = *outcome.report;
        for (const auto& s : report.value("steps", framework::Json::array()))
          std::printf("%-58s %9.1f ms, main loop held at most %8.1f ms\n",
                      s.value("name", "").c_str(), s.value("ms", 0.0), s.value("blocked", 0.0));
        for (const auto& [name, ms, bytes] : outcome.commands)
          if (ms > 1 || bytes > 4096)
            std::printf("  native %-24s %9.1f ms, reply %zu bytes\n", name.c_str(), ms, bytes);
        if (report.contains("error")) {
          std::printf("notes_editor_bench: %s\n", report.value("error", "").c_str());
        } else {
          std::printf("picture kept as %s\n", report.value("src", "").c_str());
          result = 0;
        }
      }
      lock.unlock();
      (void)app.exit(0);
    });
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  if (!built) {
    std::fprintf(stderr, "notes_editor_bench: %s\n", built.error().c_str());
    return 1;
  }
  (void)(*built)->run([](framework::App&, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) event.prevent_exit();
  });
  worker.join();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return result;
}
