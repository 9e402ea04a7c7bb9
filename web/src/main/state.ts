import { HOME, pageFromEvent, type PageId } from "./pages";
import { askKeys } from "./shortcut";

export interface MainState {
  page: PageId;
  /** Display text of the ask shortcut; absent until the native side told it. */
  askKeys?: string;
}

export type MainAction =
  | { type: "go"; page: PageId }
  | { type: "show-page"; payload: unknown }
  | { type: "shortcuts"; reply: unknown };

export const initialState: MainState = { page: HOME };

// Returns the same object when nothing changes, so the page does not redraw.
export function mainReducer(state: MainState, action: MainAction): MainState {
  switch (action.type) {
    case "go":
      return goTo(state, action.page);
    case "show-page": {
      const page = pageFromEvent(action.payload);
      return page ? goTo(state, page) : state;
    }
    case "shortcuts": {
      const keys = askKeys(action.reply);
      return keys === state.askKeys ? state : { ...state, askKeys: keys };
    }
  }
}

function goTo(state: MainState, page: PageId): MainState {
  return page === state.page ? state : { ...state, page };
}
