import { useLayoutEffect, useReducer } from "preact/hooks";
import { connect } from "./connect";
import { Sidebar } from "./Sidebar";
import { initialState, mainReducer } from "./state";
import { Home, Placeholder } from "./Views";
import { SettingsPage } from "./settings/SettingsPage";
import { AccountPage } from "./account/AccountPage";
import { useAccountNeeded } from "./account/accountNeeded";
import { PreviousUnsentQuestion } from "./sync/PreviousUnsent";
import { NotesPage } from "./notes/NotesPage";
import { SnippetsPage } from "./snippets/SnippetsPage";
import { RemindersPage } from "./reminders/RemindersPage";
import { useShowReminder } from "./reminders/showReminder";

export function Main() {
  const [state, dispatch] = useReducer(mainReducer, initialState);

  // A layout effect runs while the first render is still being committed, so
  // the native side hears from the page as early as it can.
  useLayoutEffect(() => connect(dispatch), []);
  const shownReminder = useShowReminder(() => dispatch({ type: "go", page: "reminders" }));
  useAccountNeeded(() => dispatch({ type: "go", page: "account" }));

  return (
    <div class="frame">
      {/* The native side moves the window from here and maximizes it on a double click. */}
      <header class="titlebar" data-drag-region="" />
      <Sidebar page={state.page} onGo={(page) => dispatch({ type: "go", page })} />
      <main class="content">
        <PreviousUnsentQuestion />
        {state.page === "home" ? (
          <Home askKeys={state.askKeys} />
        ) : state.page === "settings" ? (
          <SettingsPage />
        ) : state.page === "account" ? (
          <AccountPage />
        ) : state.page === "notes" ? (
          <NotesPage />
        ) : state.page === "snippets" ? (
          <SnippetsPage />
        ) : state.page === "reminders" ? (
          <RemindersPage show={shownReminder} />
        ) : (
          <Placeholder page={state.page} />
        )}
      </main>
    </div>
  );
}
