// Pictures that come into a note from outside: pasted or dropped files, and
// pasted markup whose pictures point at "blob:" addresses, which name nothing
// once the page is gone. Each picture is kept the way the note's HTML keeps
// pictures, as a data URL, and only as long as the note stays within what the
// notes store takes.
import { Extension } from "@tiptap/core";
import { Fragment, Slice, type Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

/** The most HTML the notes store keeps for one note (40 MiB). */
export const MAX_NOTE_HTML_BYTES = 41_943_040;

export const PICTURE_TOO_BIG = "This picture is too big to keep: a note holds at most 40 MB of pictures.";
export const PICTURE_UNREADABLE = "This picture could not be read, so it was left out.";
export const CLIPBOARD_UNREADABLE = "What is on the clipboard could not be read.";

// Pictures' data URLs are lifted out of HTML before it is parsed and put back
// into the document afterwards: the parser would otherwise copy and parse each
// address of megabytes more than once. Only addresses without "&" are lifted:
// they read the same before and after the parser, which turns "&amp;" into "&".
export const LIFTED = "bl-lifted:";
const DATA_PICTURE = /(<img\b[^>]*?\ssrc=")(data:[^"&]*)"/gi;

/** The HTML with its pictures' data URLs replaced by short stand-ins, and those URLs. */
export function liftPictures(html: string): { light: string; urls: string[] } {
  const urls: string[] = [];
  const light = html.replace(DATA_PICTURE, (_all, head: string, url: string) => `${head}${LIFTED}${urls.push(url) - 1}"`);
  return { light, urls };
}

/** The URL a lifted picture's stand-in stands for, or undefined. */
export function liftedUrl(src: unknown, urls: readonly string[]): string | undefined {
  return typeof src === "string" && src.startsWith(LIFTED) ? urls[Number(src.slice(LIFTED.length))] : undefined;
}

function restoreFragment(content: Fragment, urls: readonly string[]): Fragment {
  const nodes: PmNode[] = [];
  content.forEach((node) => {
    const url = node.type.name === "picture" ? liftedUrl(node.attrs.src, urls) : undefined;
    if (url !== undefined) nodes.push(node.type.create({ ...node.attrs, src: url }, null, node.marks));
    else if (node.isLeaf || node.isText) nodes.push(node);
    else nodes.push(node.copy(restoreFragment(node.content, urls)));
  });
  return Fragment.fromArray(nodes);
}

export interface PictureInputOptions {
  /** A sentence for the user about a picture that was not kept. */
  onMessage: (text: string) => void;
}

/** Reads a file or blob as a data URL. */
export function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("nothing read")));
    reader.onerror = () => reject(reader.error ?? new Error("unreadable"));
    reader.readAsDataURL(blob);
  });
}

/** The size of a blob once it is a data URL ("data:<type>;base64," and four characters for every three bytes). */
export function dataUrlLength(blob: Blob): number {
  return `data:${blob.type};base64,`.length + Math.ceil(blob.size / 3) * 4;
}

/**
 * About how many bytes the note's HTML takes, never much less: the pictures'
 * addresses (which are nearly all of a large note), three bytes for every
 * character of text and a little for the markup of every node.
 */
export function noteBytes(doc: PmNode): number {
  let bytes = 0;
  doc.descendants((node) => {
    bytes += 32;
    if (node.isText) bytes += (node.text?.length ?? 0) * 3;
    else if (node.type.name === "picture" && typeof node.attrs.src === "string") bytes += node.attrs.src.length;
    return true;
  });
  return bytes;
}

const imageFiles = (data: DataTransfer | null): File[] =>
  data ? Array.from(data.files).filter((f) => f.type.startsWith("image/")) : [];

/** Whether markup pasted or dropped holds a picture at a "blob:" address. */
const hasBlobPicture = (data: DataTransfer | null) => /<img[^>]+src\s*=\s*["']?blob:/i.test(data?.getData("text/html") ?? "");

/** Whether what the editor is about to put in holds a picture at a "blob:" address. */
function sliceHasBlob(slice: Slice | null | undefined): boolean {
  let found = false;
  slice?.content.descendants((node) => {
    if (node.type.name === "picture" && typeof node.attrs.src === "string" && node.attrs.src.startsWith("blob:")) found = true;
    return !found;
  });
  return found;
}

export const PictureInput = Extension.create<PictureInputOptions>({
  name: "pictureInput",
  addOptions() {
    return { onMessage: () => {} };
  },
  addProseMirrorPlugins() {
    const { onMessage } = this.options;
    const pictureType = () => this.editor.schema.nodes.picture;

    // Puts the files' pictures in at `pos` (the selection when none), as far as
    // the note can hold them; says so when one is too big.
    const insertFiles = async (view: EditorView, files: Blob[], pos?: number) => {
      let room = MAX_NOTE_HTML_BYTES - noteBytes(view.state.doc);
      const urls: string[] = [];
      let tooBig = false;
      for (const file of files) {
        const length = dataUrlLength(file);
        if (length > room) {
          tooBig = true;
          continue;
        }
        try {
          urls.push(await readAsDataUrl(file));
          room -= length;
        } catch {
          onMessage(PICTURE_UNREADABLE);
        }
      }
      if (tooBig) onMessage(PICTURE_TOO_BIG);
      if (urls.length === 0 || view.isDestroyed) return;
      const nodes = urls.map((src) => pictureType().create({ src }));
      const { state } = view;
      let tr = state.tr;
      if (pos === undefined) {
        tr = tr.replaceSelectionWith(nodes[0], false);
        for (const node of nodes.slice(1)) tr = tr.replaceSelectionWith(node, false);
      } else {
        const at = Math.min(pos, state.doc.content.size);
        for (const node of nodes.slice().reverse()) tr = tr.insert(at, node);
      }
      view.dispatch(tr.scrollIntoView().setMeta("uiEvent", "paste"));
    };

    // Pictures at "blob:" addresses (what the web view's own paste of a
    // picture gives) are read while the page still holds them and put back as
    // data URLs; one that cannot be read, or that would make the note too big,
    // is taken out again.
    const converting = new Set<string>();
    const settleBlobs = (view: EditorView) => {
      const found: string[] = [];
      view.state.doc.descendants((node) => {
        const src = node.type.name === "picture" ? node.attrs.src : undefined;
        if (typeof src === "string" && src.startsWith("blob:") && !converting.has(src)) found.push(src);
        return true;
      });
      for (const src of new Set(found)) {
        converting.add(src);
        const replace = (url: string | null, message?: string) => {
          converting.delete(src);
          if (message) onMessage(message);
          if (view.isDestroyed) return;
          const tr = view.state.tr;
          const places: { pos: number; node: PmNode }[] = [];
          tr.doc.descendants((node, pos) => {
            if (node.type.name === "picture" && node.attrs.src === src) places.push({ pos, node });
            return true;
          });
          for (const { pos, node } of places.reverse()) {
            if (url === null) tr.delete(pos, pos + node.nodeSize);
            else tr.setNodeMarkup(pos, undefined, { ...node.attrs, src: url });
          }
          if (places.length > 0) view.dispatch(tr.setMeta("addToHistory", false));
        };
        fetch(src)
          .then((reply) => reply.blob())
          .then((blob) => {
            if (dataUrlLength(blob) > MAX_NOTE_HTML_BYTES - noteBytes(view.state.doc)) return replace(null, PICTURE_TOO_BIG);
            return readAsDataUrl(blob).then((url) => replace(url));
          })
          .catch(() => replace(null, PICTURE_UNREADABLE));
      }
    };

    // The web view shows a paste of a copied picture (and nothing else) to the
    // page as a paste without any data; the picture itself is read from the
    // clipboard, and anything else on it is pasted as the editor pastes it.
    const pasteFromClipboard = async (view: EditorView) => {
      try {
        const pictures: Blob[] = [];
        let html = "";
        let text = "";
        for (const item of await navigator.clipboard.read()) {
          const image = item.types.find((t) => t.startsWith("image/"));
          if (image) pictures.push(await item.getType(image));
          else if (!html && item.types.includes("text/html")) html = await (await item.getType("text/html")).text();
          else if (!text && item.types.includes("text/plain")) text = await (await item.getType("text/plain")).text();
        }
        if (view.isDestroyed) return;
        if (pictures.length > 0) await insertFiles(view, pictures);
        else if (html) view.pasteHTML(html);
        else if (text) view.pasteText(text);
      } catch {
        onMessage(CLIPBOARD_UNREADABLE);
      }
    };

    // Pasted markup is parsed with its pictures lifted out (see liftPictures).
    let pastedUrls: string[] = [];

    return [
      new Plugin({
        key: new PluginKey("pictureInput"),
        props: {
          transformPastedHTML: (html) => {
            const { light, urls } = liftPictures(html);
            pastedUrls = urls;
            return light;
          },
          transformPasted: (slice) => {
            const urls = pastedUrls;
            pastedUrls = [];
            return urls.length === 0 ? slice : new Slice(restoreFragment(slice.content, urls), slice.openStart, slice.openEnd);
          },
          handlePaste: (view, event, slice) => {
            const data = event.clipboardData;
            const files = imageFiles(data);
            if (data && data.types.length === 0 && typeof navigator.clipboard?.read === "function") {
              event.preventDefault();
              void pasteFromClipboard(view);
              return true;
            }
            const blobs = hasBlobPicture(data);
            // Markup with pictures of its own (a part of a web page) is pasted as
            // it is; a picture file, or markup that only points at one, becomes
            // the file's picture.
            if (files.length > 0 && (blobs || !data?.getData("text/html"))) {
              event.preventDefault();
              void insertFiles(view, files);
              return true;
            }
            // Once the editor has put the markup in, its "blob:" pictures are read.
            // The web view's own paste of a copied picture comes this way too: it
            // shows the page no data at all, and the editor then takes the
            // picture at a "blob:" address from the web view's own paste.
            if (blobs || sliceHasBlob(slice)) setTimeout(() => !view.isDestroyed && settleBlobs(view), 0);
            return false;
          },
          handleDrop: (view, event, slice) => {
            const files = imageFiles(event.dataTransfer);
            if (files.length === 0) {
              if (hasBlobPicture(event.dataTransfer) || sliceHasBlob(slice)) setTimeout(() => !view.isDestroyed && settleBlobs(view), 0);
              return false;
            }
            event.preventDefault();
            const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
            void insertFiles(view, files, at?.pos);
            return true;
          },
        },
      }),
    ];
  },
});
