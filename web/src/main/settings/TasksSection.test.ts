// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { byText, click, fakeNative, findByText, pageRoot, typeInto, waitFor } from "../testing";
import { TasksSection } from "./TasksSection";

let root: HTMLElement;
pageRoot((r) => (root = r));

const field = (label: string) => root.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;

describe("the Notion connection in Settings → Tasks", () => {
  it("connects with the secret and link, then forgets the secret", async () => {
    const native = fakeNative({
      notion_status: { connected: false, pageName: "" },
      notion_connect: () => ({ connected: true, pageName: "Pläne 2027" }),
    });
    render(h(TasksSection, {}), root);
    await waitFor("the form", () => root.querySelector('input[aria-label="Notion secret"]'));
    const connect = byText<HTMLButtonElement>(root, "button", "Connect");
    expect(connect.disabled).toBe(true); // nothing to send yet
    typeInto(field("Notion secret"), "ntn_secret_of_twenty_chars");
    typeInto(field("Notion page link"), "https://www.notion.so/Plans-0123456789abcdef0123456789abcdef");
    await waitFor("the button to wake", () => !byText<HTMLButtonElement>(root, "button", "Connect").disabled);
    click(byText(root, "button", "Connect"));
    await waitFor("the connected row", () => findByText(root, ".settings-row-detail", "New pages go inside \u201CPläne 2027\u201D."));
    expect(native.of("notion_connect")[0]!.args).toEqual({
      secret: "ntn_secret_of_twenty_chars",
      link: "https://www.notion.so/Plans-0123456789abcdef0123456789abcdef",
    });
    expect(root.innerHTML).not.toContain("ntn_secret");
  });

  it("sends a link without its scheme instead of refusing it silently", async () => {
    // A page link copied from the address bar often lacks "https://"; the native side reads
    // the page id from it or says why not, so the form must not stop it first.
    const native = fakeNative({
      notion_status: { connected: false, pageName: "" },
      notion_connect: () => ({ connected: true, pageName: "Plans" }),
    });
    render(h(TasksSection, {}), root);
    await waitFor("the form", () => root.querySelector('input[aria-label="Notion secret"]'));
    typeInto(field("Notion secret"), "ntn_secret_of_twenty_chars");
    typeInto(field("Notion page link"), "notion.so/Plans-0123456789abcdef0123456789abcdef");
    await waitFor("the button to wake", () => !byText<HTMLButtonElement>(root, "button", "Connect").disabled);
    click(byText(root, "button", "Connect"));
    await waitFor("the connected row", () => findByText(root, ".settings-row-detail", "New pages go inside \u201CPlans\u201D."));
    expect(native.of("notion_connect")[0]!.args).toEqual({
      secret: "ntn_secret_of_twenty_chars",
      link: "notion.so/Plans-0123456789abcdef0123456789abcdef",
    });
  });

  it("shows a refusal under the row and keeps what was typed", async () => {
    fakeNative({
      notion_status: { connected: false, pageName: "" },
      notion_connect: () => {
        throw "Paste the link of a Notion page (Share \u2192 Copy link).";
      },
    });
    render(h(TasksSection, {}), root);
    await waitFor("the form", () => root.querySelector('input[aria-label="Notion secret"]'));
    typeInto(field("Notion secret"), "ntn_secret_of_twenty_chars");
    typeInto(field("Notion page link"), "https://www.notion.so/Plans");
    await waitFor("the button to wake", () => !byText<HTMLButtonElement>(root, "button", "Connect").disabled);
    click(byText(root, "button", "Connect"));
    await waitFor("the error", () => findByText(root, ".settings-error", "Paste the link of a Notion page (Share \u2192 Copy link)."));
    expect(field("Notion page link").value).toBe("https://www.notion.so/Plans");
  });

  it("disconnects, and says when the connection cannot be read", async () => {
    const native = fakeNative({
      notion_status: { connected: true, pageName: "Inbox" },
      notion_disconnect: { connected: false, pageName: "" },
    });
    render(h(TasksSection, {}), root);
    await waitFor("the connected row", () => findByText(root, ".settings-row-detail", "New pages go inside \u201CInbox\u201D."));
    click(byText(root, "button", "Disconnect"));
    await waitFor("the form", () => root.querySelector('input[aria-label="Notion secret"]'));
    expect(native.of("notion_disconnect")).toHaveLength(1);

    render(null, root);
    fakeNative({ notion_status: { connected: "yes" } });
    render(h(TasksSection, {}), root);
    await waitFor("the note", () => findByText(root, ".settings-note", "Could not read the Notion connection."));
  });
});
