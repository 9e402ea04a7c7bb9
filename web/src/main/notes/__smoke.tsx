import { render } from "preact";
import { NotesPage } from "./NotesPage";
import { SnippetsPage } from "../snippets/SnippetsPage";
import { RemindersPage } from "../reminders/RemindersPage";
const page = new URLSearchParams(location.search).get("p");
render(page === "snippets" ? <SnippetsPage /> : page === "reminders" ? <RemindersPage /> : <NotesPage />, document.getElementById("app")!);
