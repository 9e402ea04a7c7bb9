// A page of the main window whose code is fetched the first time it is shown. The Notes
// page (the rich-text editor) and the Snippets page (the highlighter) are most of the main
// window's code; the window opens on Home and may never show them, and a web process
// keeps what its pages have loaded for their whole life.
import type { ComponentType, JSX } from "preact";
import { useEffect, useState } from "preact/hooks";

export type LazyPage<P> = ((props: P) => JSX.Element) & {
  /** Fetches the page's code (once), so that its next showing draws it at once. */
  load: () => Promise<ComponentType<P>>;
};

/**
 * A component drawing the page `load` gives, fetched on its first render: until then an
 * empty view, and the props it is given meanwhile reach the page once it is there. A fetch
 * that fails says so, and the next showing tries again.
 */
export function lazyPage<P extends object>(load: () => Promise<ComponentType<P>>): LazyPage<P> {
  let page: ComponentType<P> | undefined;
  let pending: Promise<ComponentType<P>> | undefined;
  const fetch = () =>
    (pending ??= load().then(
      (loaded) => (page = loaded),
      (err: unknown) => {
        pending = undefined;
        throw err;
      },
    ));

  function Lazy(props: P) {
    // Kept in a box: a component given to a state setter would be called as an updater.
    const [shown, setShown] = useState<{ page: ComponentType<P> } | undefined>(() => (page ? { page } : undefined));
    const [failed, setFailed] = useState(false);
    useEffect(() => {
      if (shown) return;
      let gone = false;
      fetch().then(
        (loaded) => !gone && setShown({ page: loaded }),
        (err: unknown) => {
          console.error("main: a page's code did not load", err);
          if (!gone) setFailed(true);
        },
      );
      return () => {
        gone = true;
      };
    }, []);
    if (shown) {
      const Page = shown.page;
      return <Page {...props} />;
    }
    return (
      <section class="view" aria-busy={!failed}>
        {failed && <p class="view-empty">This page could not be opened.</p>}
      </section>
    );
  }
  return Object.assign(Lazy, { load: fetch });
}
