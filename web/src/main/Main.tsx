import { useEffect, useLayoutEffect, useReducer, useState } from "preact/hooks";
import { listen } from "../bridge";
import { connect } from "./connect";
import { Sidebar } from "./Sidebar";
import { initialState, mainReducer } from "./state";
import { Home, Placeholder } from "./Views";
import type { PageId } from "./pages";
import { SettingsPage } from "./settings/SettingsPage";
import { useShowUpdates } from "./settings/showUpdates";
import { AccountPage } from "./account/AccountPage";
import { useAccountNeeded } from "./account/accountNeeded";
import { PreviousUnsentQuestion } from "./sync/PreviousUnsent";
import { Notices } from "./notice/Notices";
import type { OpenNote } from "./notes/NotesPage";
import { lazyPage } from "./lazy";
import { RemindersPage } from "./reminders/RemindersPage";
import { HistoryPage } from "./history/HistoryPage";
import { InvitePage } from "./invite/InvitePage";
import { ModelsPage } from "./models/ModelsPage";
import { LibraryPage } from "./library/LibraryPage";
import { useShowReminder } from "./reminders/showReminder";
import { useSelftest } from "./selftest";

// The two pages that carry most of the window's code load when first shown.
const NotesPage = lazyPage(() => import("./notes/NotesPage").then((m) => m.NotesPage));
const SnippetsPage = lazyPage(() => import("./snippets/SnippetsPage").then((m) => m.SnippetsPage));
// Their code starts loading as the pointer or the focus comes to their buttons.
const loadNear = (page: PageId) => {
  const lazy = page === "notes" ? NotesPage : page === "snippets" ? SnippetsPage : undefined;
  lazy?.load().catch(() => {});
};

export function Main() {
  const [state, dispatch] = useReducer(mainReducer, initialState);

  // A layout effect runs while the first render is still being committed, so
  // the native side hears from the page as early as it can.
  useLayoutEffect(() => connect(dispatch), []);
  const shownReminder = useShowReminder(() => dispatch({ type: "go", page: "reminders" }));
  useAccountNeeded(() => dispatch({ type: "go", page: "account" }));
  const updatesAsked = useShowUpdates(() => dispatch({ type: "go", page: "settings" }));
  const folded = useSelftest((page) => dispatch({ type: "go", page }));
  // "notes-changed" naming a note asks for that note (the card's button on an answer already
  // in Notes): the Notes page shows it, whichever page was showing.
  const [openNote, setOpenNote] = useState<OpenNote | undefined>();
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    listen<unknown>("notes-changed", (payload) => {
      if (gone || typeof payload !== "string" || payload === "") return;
      dispatch({ type: "go", page: "notes" });
      setOpenNote((o) => ({ id: payload, tick: (o?.tick ?? 0) + 1 }));
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("main: cannot listen for notes-changed", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  return (
    <div class={folded ? "frame folded" : "frame"}>
      {/* The native side moves the window from here and maximizes it on a double click. */}
      <header class="titlebar" data-drag-region="" />
      <Sidebar page={state.page} onGo={(page) => dispatch({ type: "go", page })} onNear={loadNear} />
      <main class="content">
        <Notices />
        <PreviousUnsentQuestion />
        {state.page === "home" ? (
          <Home askKeys={state.askKeys} />
        ) : state.page === "settings" ? (
          <SettingsPage showUpdates={updatesAsked} />
        ) : state.page === "account" ? (
          <AccountPage />
        ) : state.page === "notes" ? (
          <NotesPage open={openNote} />
        ) : state.page === "snippets" ? (
          <SnippetsPage />
        ) : state.page === "reminders" ? (
          <RemindersPage show={shownReminder} />
        ) : state.page === "history" ? (
          <HistoryPage />
        ) : state.page === "models" ? (
          <ModelsPage />
        ) : state.page === "library" ? (
          <LibraryPage />
        ) : state.page === "invite" ? (
          <InvitePage onSignIn={() => dispatch({ type: "go", page: "account" })} />
        ) : (
          <Placeholder page={state.page} />
        )}
      </main>
    </div>
  );
}
