// export.html: the page of the off-screen export window. The native side drives it through
// "export-call" events; every call is answered with export_reply, and id 0 says the page
// listens.
import "@fontsource/kalam/400.css";
import "@fontsource/kalam/700.css";
import "./export.css";
import { hasNativeBridge, invoke, listen, MISSING_BRIDGE } from "../bridge";
import { ExportPage, readExportCall } from "../export/page";
import { ExportDom } from "../export/view";

function reply(id: number, ok: boolean, value: unknown): void {
  invoke("export_reply", { id, ok, value }).catch((err) => console.error("export: reply", err));
}

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else {
  const page = new ExportPage(new ExportDom(document));
  listen("export-call", (payload) => {
    const call = readExportCall(payload);
    if (!call) return;
    page.run(call.fn, call.args).then(
      (value) => reply(call.id, true, value ?? null),
      (err) => reply(call.id, false, err instanceof Error ? err.message : String(err)),
    );
  })
    .then(() => reply(0, true, "ready"))
    .catch((err) => console.error("export: cannot listen for export-call", err));
}
