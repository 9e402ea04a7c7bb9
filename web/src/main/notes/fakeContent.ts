import { cutText } from "./saveInParts";

// The native side's note_content as the page sees it: the whole text when it fits in
// `length`, else parts of at most `length` UTF-16 units under the version's token, never
// between the halves of a pair (a part of one unit at a pair holds the pair).
export function contentOf(version: () => { html: string; token: string }) {
  return (args: Record<string, unknown>) => {
    const { html, token } = version();
    const length = Number(args.length);
    if (args.length === undefined) return html;
    if (args.token === undefined && html.length <= length) return html;
    if (args.token !== undefined && args.token !== token) throw "This note changed while it was read in parts; read it again.";
    const from = Number(args.from ?? 0);
    return { html: cutText(html.slice(from), length)[0], from, total: html.length, token };
  };
}
