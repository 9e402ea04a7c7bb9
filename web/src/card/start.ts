// Connects the card page to the native side: its reports go out as "card_event" {msg},
// the quiz through "card_quiz", and "nb" messages come in. "ready" is sent once the
// listener is in place, so that the native side's held messages reach it.
import { invoke, listen } from "../bridge";
import { CardPage, type CardDeps } from "./page";

export type PageHooks = Omit<CardDeps, "send" | "quiz">;

export function sendCardEvent(msg: Record<string, unknown>): void {
  invoke("card_event", { msg }).catch((err) => console.error(`card: ${String(msg.type)}`, err));
}

export function startCardPage(hooks: PageHooks): CardPage {
  const page = new CardPage({
    ...hooks,
    send: sendCardEvent,
    quiz: (args) => invoke("card_quiz", args),
  });
  listen("nb", (payload) => page.handle(payload))
    .then(() => {
      sendCardEvent({ type: "ready" });
      page.report();
    })
    .catch((err) => console.error("card: cannot listen for nb", err));
  return page;
}
