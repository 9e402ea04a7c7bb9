import { useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { Row, Section, Unavailable, useCalls, useLoad } from "./controls";
import { readNotionStatus, type NotionStatus } from "./replies";

/**
 * Settings → Tasks: the Notion page that the agent's Notion steps write into.
 * The secret goes straight to the native side, which keeps it in the keychain;
 * the page never shows it again and forgets it once it was sent.
 */
export function TasksSection() {
  const status = useLoad(() => invoke("notion_status").then(readNotionStatus));
  const calls = useCalls();
  const [secret, setSecret] = useState("");
  const [link, setLink] = useState("");

  const landed = (reply: unknown) => {
    const next = readNotionStatus(reply);
    next ? status.set(next) : status.reload();
  };

  if (status.loaded.state !== "ready")
    return (
      <Section title="Tasks">
        <Unavailable loaded={status.loaded} what="the Notion connection" />
      </Section>
    );
  const current: NotionStatus = status.loaded.value;

  return (
    <Section title="Tasks">
      {current.connected ? (
        <Row
          title="Notion"
          detail={`New pages go inside \u201C${current.pageName || "Untitled"}\u201D.`}
          error={calls.errors.notion}
        >
          <button
            type="button"
            class="settings-button"
            disabled={calls.busy.notion}
            onClick={() => calls.run("notion", () => invoke("notion_disconnect"), landed)}
          >
            Disconnect
          </button>
        </Row>
      ) : (
        <Row
          title="Notion"
          detail="Paste an internal integration secret and the link of the page new pages should go into."
          error={calls.errors.notion}
        >
          {/* The native side reads the page id from the link and says what is wrong with
              it; the browser's own URL check would refuse a link without its scheme in
              silence. */}
          <form
            class="settings-notion"
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              calls.run("notion", () => invoke("notion_connect", { secret, link }), (reply) => {
                setSecret("");
                setLink("");
                landed(reply);
              });
            }}
          >
            <input
              type="password"
              class="settings-text"
              aria-label="Notion secret"
              placeholder="Secret"
              autocomplete="off"
              value={secret}
              disabled={calls.busy.notion}
              onInput={(e) => setSecret((e.currentTarget as HTMLInputElement).value)}
            />
            <input
              type="url"
              class="settings-text"
              aria-label="Notion page link"
              placeholder="Page link"
              value={link}
              disabled={calls.busy.notion}
              onInput={(e) => setLink((e.currentTarget as HTMLInputElement).value)}
            />
            <button type="submit" class="settings-button" disabled={calls.busy.notion || !secret.trim() || !link.trim()}>
              {calls.busy.notion ? "Connecting\u2026" : "Connect"}
            </button>
          </form>
        </Row>
      )}
    </Section>
  );
}
