#pragma once
// The main page's notes view driven as a user would, for the window tests of the notes.
#include <string_view>

namespace notes_test {

// Opens the notes view, makes a new note and gives its text the keyboard, then asks for the
// notes folder, which the test takes as the sign that the note is ready.
inline constexpr std::string_view kNewNote = R"JS((async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find((b) => b.textContent.trim() === text);
  for (let i = 0; i < 500 && !byText('button.nav-item', 'Notes'); i++) await sleep(20);
  byText('button.nav-item', 'Notes').click();
  for (let i = 0; i < 500 && !byText('button', 'New note'); i++) await sleep(20);
  byText('button', 'New note').click();
  let editor = null;
  for (let i = 0; i < 500 && !editor; i++) {
    editor = document.querySelector('.note-body .ProseMirror[contenteditable="true"]');
    await sleep(20);
  }
  editor.focus();
  // Tells the test that the keyboard is there.
  await window.__BRISKLET__.invoke('notes_folder');
})();)JS";

}  // namespace notes_test
